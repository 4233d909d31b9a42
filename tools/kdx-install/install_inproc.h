#pragma once
#include <filesystem>
#include <ostream>

// The in-process HAL module: KDXIP.dll copied from `from` into the model folder
// C:\Program Files\Brantomel\KDX\ and registered there machine-wide through its DllRegisterServer, so a
// framework client creates the class the device key names in INPROC_CLSID. False, with the reason on
// `err`, when the file cannot be read or written or the registration fails.
bool installInProcModule(const std::filesystem::path& from, std::ostream& out, std::ostream& err);
