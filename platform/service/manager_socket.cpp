/*
 * Builds the manager's socket and lock paths under the prefix root's "services" directory.
 */
#include "platform/service/manager_socket.h"

#include "platform/files/prefix.h"

namespace plat {

std::filesystem::path serviceManagerSocketPath() {
    return prefixRoot() / "services" / "kdx-scmd.socket";
}

std::filesystem::path serviceManagerLockPath() {
    return prefixRoot() / "services" / "kdx-scmd.lock";
}

}  // namespace plat
