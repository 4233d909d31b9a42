#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <filesystem>
#include "platform/ipc/unix_connection.h"
#include "platform/ipc/unix_listener.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// A listener in the test's prefix and one connection made to it: `client` connected, `server` accepted.
inline void connectPair(const std::filesystem::path& path, plat::UnixConnection& client,
                        plat::UnixConnection& server) {
    plat::UnixListener listener;
    ASSERT_EQ(plat::UnixListener::listen(path, 1, listener), 0);
    ASSERT_EQ(plat::UnixConnection::connect(path, client), 0);  // the backlog holds it until accepted
    ASSERT_EQ(listener.accept(server), 0);
}

inline bool closeOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

}  // namespace kdx::testing
