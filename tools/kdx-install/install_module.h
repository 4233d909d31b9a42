#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The whole of the installed file `source`, read in one piece (the suite's modules are tens of megabytes
// in a debug build); nothing, with the reason on `err`, when it cannot be read.
std::optional<std::string> readSourceFile(const std::filesystem::path& source, std::ostream& err);

// A COM module of the suite: `fileName` copied from `from` into the model folder
// C:\Program Files\Brantomel\KDX\ (which the driver's files made) and registered there machine-wide
// through its DllRegisterServer. False, with the reason on `err`, when the file cannot be read or written
// or the registration fails.
bool installModelModule(const std::filesystem::path& from, std::string_view fileName, std::ostream& out,
                        std::ostream& err);
