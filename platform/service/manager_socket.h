#pragma once
#include <filesystem>
#include "platform/base/export.h"

namespace plat {

// Where the prefix's service manager daemon listens (owner-only), and the file whose lock it holds for
// its life so that one daemon serves a prefix. Any thread.
PLAT_API std::filesystem::path serviceManagerSocketPath();
PLAT_API std::filesystem::path serviceManagerLockPath();

}  // namespace plat
