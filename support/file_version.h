#pragma once
#include <string>
#include <string_view>

// File versions of the suite's modules. ELF files have no version resource, so every module that reads
// versions carries the suite's one build-time version text in a section of its own (".kdx_version"), and
// a file's version is that section's text.

// The version text of the file at `path` (a virtual path, or a native one starting with '/'); "X, X, X, X"
// when the file is missing, is not a 64-bit ELF file of this machine's byte order or has no version
// section. Any thread.
std::u16string GetFileVersionString(std::u16string_view path);

// The version text this module carries.
std::u16string_view OwnFileVersion();
