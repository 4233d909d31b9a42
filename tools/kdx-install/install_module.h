#pragma once
#include <filesystem>
#include <ostream>
#include <string_view>

// A COM module of the suite: `fileName` copied from `from` into the model folder
// C:\Program Files\Brantomel\KDX\ (which the driver's files made) and registered there machine-wide
// through its DllRegisterServer. False, with the reason on `err`, when the file cannot be read or written
// or the registration fails.
bool installModelModule(const std::filesystem::path& from, std::string_view fileName, std::ostream& out,
                        std::ostream& err);
