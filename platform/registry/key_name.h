#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

// Names of keys and values: how they compare, and how a sub-key path splits into names.
namespace plat::detail {

// The comparison form of a name: each UTF-16 unit upper-cased (ASCII, Latin-1, Greek and Cyrillic
// letters), stored big-endian so that byte order is code-unit order. Two names are one when their
// forms are equal; subkeys enumerate in the order of their forms.
std::string foldName(std::u16string_view name);

// The UTF-16LE bytes of a name as stored, and back.
std::string nameBytes(std::u16string_view name);
std::u16string nameFromBytes(std::string_view bytes);

inline constexpr std::size_t kMaxKeyNameLength = 255;

// Splits "Software\Brantomel\KDX\" into its names. Empty names (a trailing or doubled backslash) are
// dropped. 0, or 161 (ERROR_BAD_PATHNAME) when the path starts with a backslash, 87 when a name is longer
// than the platform allows.
DWORD splitKeyPath(std::u16string_view path, std::vector<std::u16string>& names);

}  // namespace plat::detail
