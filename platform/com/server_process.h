#pragma once
#include <sys/types.h>
#include <optional>
#include "platform/base/export.h"

namespace plat::detail {

// The hooks of setServerObjectHooks; called on the apartment thread.
void objectCreated();
void objectReleased();
// The account whose callers a server admits, from the uid the kernel gave for the connection: its own.
bool callerAdmitted(uid_t peerUid);
// For tests on a machine with one account: the uids the admission rule sees instead of the caller's (from
// the kernel) and this process's own; nothing keeps the real one.
PLAT_API void setUidsForTesting(std::optional<uid_t> peer, std::optional<uid_t> own);
// After the first class object is registered, CoInitializeSecurity is too late.
void classObjectRegistered();

}  // namespace plat::detail
