#pragma once
#include <filesystem>
#include <ostream>

// The scan-and-send hardware module: QZKDX.dll copied from `from` into the model folder
// C:\Program Files\Brantomel\KDX\ and registered there machine-wide through its DllRegisterServer, so
// the scan-and-send application finds Scanner_KDX through its component category. False, with the reason
// on `err`, when the file cannot be read or written or the registration fails.
bool installScanAndSendModule(const std::filesystem::path& from, std::ostream& out, std::ostream& err);
