/*
 * Tests for the kdx-scmd service manager daemon, run through ScmDaemon in a temporary prefix. The
 * daemon reports ready on a socket only its owner may use and ends with exit code 0 on SIGTERM,
 * removing the socket. Only one daemon serves a prefix at a time. Bad arguments get the usage text
 * and exit code 2. A malformed or unfinished request from one client affects only that client's
 * connection.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <string>
#include "platform/ipc/unix_connection.h"
#include "platform/service/manager_socket.h"
#include "platform/service/service_protocol.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ScmDaemon;
using kdx::testing::TempPrefix;

TEST(ManagerDaemon, SaysReadyOnAnOwnerOnlySocketAndEndsCleanlyOnSigterm) {
    TempPrefix prefix;
    ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    EXPECT_EQ(daemon.socket(), plat::serviceManagerSocketPath());
    struct stat info {};
    ASSERT_EQ(::stat(daemon.socket().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Of the permission bits, only owner read and write are set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_EQ(daemon.errors(), "");
    // After a clean end the socket file is gone.
    EXPECT_NE(::stat(plat::serviceManagerSocketPath().c_str(), &info), 0);
}

TEST(ManagerDaemon, OneServesAPrefix) {
    TempPrefix prefix;
    ScmDaemon first;
    ASSERT_TRUE(first.ready()) << first.errors();
    ScmDaemon second;
    // A second daemon in the same prefix exits with code 1 and names the prefix's root in its
    // message.
    EXPECT_FALSE(second.ready());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.errors(),
              "kdx-scmd: a service manager already runs in " + prefix.root().native() + "\n");

    // The first one keeps its socket, and the prefix is free once it has gone.
    struct stat info {};
    EXPECT_EQ(::stat(first.socket().c_str(), &info), 0);
    EXPECT_EQ(first.terminate(), 0);
    // A new daemon can take the prefix once the first has ended, so whatever claims the prefix is
    // released on exit.
    ScmDaemon third;
    EXPECT_TRUE(third.ready()) << third.errors();
}

TEST(ManagerDaemon, BadArgumentsAnswerTheUsage) {
    TempPrefix prefix;
    // Cases in order: an option missing its value, an unknown option, and a handler bound that is
    // zero, negative, or carries a unit suffix.
    for (const auto& args :
         {std::vector<std::string>{"--prefix"}, std::vector<std::string>{"--other", "x"},
          std::vector<std::string>{"--handler-bound", "0"}, std::vector<std::string>{"--handler-bound", "-5"},
          std::vector<std::string>{"--handler-bound", "10ms"}}) {
        ScmDaemon daemon(args);
        EXPECT_FALSE(daemon.ready());
        EXPECT_EQ(daemon.exitCode(), 2);
        EXPECT_EQ(daemon.errors(), "usage: kdx-scmd [--prefix DIR] [--handler-bound MS]\n");
    }
}

TEST(ManagerDaemon, ServesThePrefixNamedOnItsCommandLine) {
    TempPrefix prefix;
    TempPrefix other;  // now KDX_PREFIX names this one
    // The prefix given by --prefix wins over the newer one the environment names, and the socket
    // lies at services/kdx-scmd.socket under it.
    ScmDaemon daemon({"--prefix", prefix.root().native()});
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    EXPECT_EQ(daemon.socket(), prefix.root() / "services" / "kdx-scmd.socket");
}

TEST(ManagerDaemon, AMalformedRequestClosesItsConnectionOnly) {
    TempPrefix prefix;
    ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    struct Case {
        std::vector<std::uint8_t> frame;  // what the connection sends, framing included
        std::string logged;               // after "kdx-scmd: dropped a connection of pid <n>: "
    };
    // Each frame starts with a four-byte little-endian length. The first frame holds a four-byte
    // operation word, 99. The second claims a 200-byte name with no bytes left to hold it. The
    // third announces 0x0FFFFFFF bytes, which is over the cap. The fourth announces 8 bytes but
    // sends only 3.
    const Case kCases[] = {
        {{4, 0, 0, 0, 99, 0, 0, 0}, "malformed request"},               // an unknown operation
        {{8, 0, 0, 0, 1, 0, 0, 0, 200, 0, 0, 0}, "malformed request"},  // a name longer than its bytes
        {{0xFF, 0xFF, 0xFF, 0x0F}, "bad frame (errno 90)"},             // over the size cap
        {{8, 0, 0, 0, 1, 0, 0}, "bad frame (errno 71)"},                // the stream ends inside a frame
    };
    std::string expected;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.logged);
        plat::UnixConnection connection;
        ASSERT_EQ(plat::UnixConnection::connect(daemon.socket(), connection), 0);
        ASSERT_EQ(connection.send(c.frame), 0);
        // Only the cut-off frame needs the write side closed: the daemon then sees end of stream
        // inside the frame, while it refuses the other cases from what it has already read.
        if (c.logged == "bad frame (errno 71)") ::shutdown(connection.descriptor(), SHUT_WR);
        std::uint8_t byte = 0;
        std::size_t got = 1;
        // Success with zero bytes read means end of stream, so the daemon closed the connection
        // without sending a reply.
        EXPECT_EQ(connection.receive({&byte, 1}, got), 0);
        EXPECT_EQ(got, 0u);  // closed without an answer
        expected +=
            "kdx-scmd: dropped a connection of pid " + std::to_string(::getpid()) + ": " + c.logged + "\n";
        // The daemon's error output builds up line by line, one per dropped connection, and each
        // line names this test process's pid.
        EXPECT_EQ(daemon.errors(), expected);
    }
    // Exit code 0 after four dropped connections shows the daemon kept running.
    EXPECT_EQ(daemon.terminate(), 0);  // and it went on serving until told to end
}

// A connection that sends part of a request and waits holds up no other client's call.
TEST(ManagerDaemon, APartialRequestHoldsUpNoOtherClient) {
    TempPrefix prefix;
    ScmDaemon daemon;
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    plat::UnixConnection slow;
    ASSERT_EQ(plat::UnixConnection::connect(daemon.socket(), slow), 0);
    // The frame announces 100 bytes but only 10 follow. The connection stays open and unfinished
    // until shutdown at the end of the test.
    ASSERT_EQ(slow.send(std::vector<std::uint8_t>{100, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 'a', 0}), 0);

    for (int call = 0; call < 3; ++call) {
        plat::UnixConnection other;
        ASSERT_EQ(plat::UnixConnection::connect(daemon.socket(), other), 0);
        plat::detail::MessageWriter query;
        // The query asks for a service that does not exist. The reply's first word is an error
        // number, so any reply at all shows the slow connection did not block this one.
        query.word(static_cast<std::uint32_t>(plat::detail::ManagerOp::Query)).text(u"Nothing");
        const std::span<const std::uint8_t> parts[] = {query.data()};
        ASSERT_EQ(other.sendFrame(parts), 0);
        plat::ReceivedFrame reply;
        ASSERT_EQ(other.receiveFrame(plat::detail::kManagerFrameLimits, reply), 0);
        plat::detail::MessageReader answer(reply.bytes());
        std::uint32_t error = 0;
        ASSERT_TRUE(answer.word(error));
        EXPECT_EQ(error, plat::ERROR_SERVICE_DOES_NOT_EXIST);
    }
    // The slow connection is shut down before termination, so the daemon still ends with code 0.
    slow.shutdown();
    EXPECT_EQ(daemon.terminate(), 0);
}

}  // namespace
