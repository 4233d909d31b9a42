#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace kdx::testing {

// The bytes of a native file as they are on disk; empty when the file is missing or cannot be read, so a
// test compares it with what it expected either way.
std::string readFile(const std::filesystem::path& file);

// Appends `size` bytes to a native file, creating it: how test clients keep what they read, call by call.
void appendToFile(const std::filesystem::path& file, const void* bytes, std::size_t size);

}  // namespace kdx::testing
