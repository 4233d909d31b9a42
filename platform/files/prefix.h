#pragma once
#include <filesystem>
#include "platform/base/export.h"

// The prefix: the folder that holds the whole substitute machine (drive C, the registry, the object
// namespace, the sockets). Every process given the same prefix sees the same machine.
namespace plat {

// The prefix of this process: $KDX_PREFIX, else ~/.kdx. Read on every call, so a test that points
// KDX_PREFIX at a fresh folder gets a fresh machine. Empty when neither is known. Any thread.
PLAT_API std::filesystem::path prefixRoot();

// Lays out the machine in `root` where missing: the prefix folder itself (owner-only, since the prefix's
// permissions decide who is on the machine), drive C and the system's known folders. An existing prefix
// of this account is made owner-only; EACCES for one of another account or one others may write.
// Returns 0 or an errno value. Any thread.
PLAT_API int createPrefix(const std::filesystem::path& root);

}  // namespace plat
