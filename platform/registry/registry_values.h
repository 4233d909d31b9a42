#pragma once
#include <optional>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace plat {

// The REG_DWORD value `name` of an open key; absent when it is missing or of another type or size.
PLAT_API std::optional<DWORD> queryDwordValue(HKEY key, const char16_t* name);

}  // namespace plat
