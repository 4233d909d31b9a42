#pragma once
#include <filesystem>
#include <string>

namespace kdx::testing {

// The bytes of a native file as they are on disk; empty when the file is missing or cannot be read, so a
// test compares it with what it expected either way.
std::string readFile(const std::filesystem::path& file);

}  // namespace kdx::testing
