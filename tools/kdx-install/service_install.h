#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

// kdx-install's part for the HAL service: each device key gets its own copy of KDXHJ.exe, named
// KDXHJ_<key4>_<n>.exe in the model folder, whose name is its identity, registered as the service.

// The copy's path for the device key (its HAL_PATH): the digit n of the key's existing HAL_PATH, else the
// lowest digit no other device key's HAL_PATH uses. Nothing, with the reason on `err`, when all ten are
// in use.
std::optional<std::u16string> ServiceCopyPath(const std::u16string& key4, std::ostream& err);

// Stops a running service of the copy's name, copies KDXHJ.exe from `from` over the copy and runs it with
// "-Service". False, with the reason on `err`, when a step fails (the copy's exit code included).
bool InstallServiceCopy(const std::filesystem::path& from, const std::u16string& halPath, std::ostream& err);

// Stops the device's service, runs its copy with "-UnregServer", then removes the copy and the device
// key. Returns kdx-install's exit code: 0 done, 1 a step failed (the reason on `err`).
int UninstallDevice(const std::u16string& key4, std::ostream& out, std::ostream& err);
