#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include "platform/service/manager_socket.h"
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
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(daemon.terminate(), 0);
    EXPECT_EQ(daemon.errors(), "");
    EXPECT_NE(::stat(plat::serviceManagerSocketPath().c_str(), &info), 0);
}

TEST(ManagerDaemon, OneServesAPrefix) {
    TempPrefix prefix;
    ScmDaemon first;
    ASSERT_TRUE(first.ready()) << first.errors();
    ScmDaemon second;
    EXPECT_FALSE(second.ready());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.errors(),
              "kdx-scmd: a service manager already runs in " + prefix.root().native() + "\n");

    // The first one keeps its socket, and the prefix is free once it has gone.
    struct stat info {};
    EXPECT_EQ(::stat(first.socket().c_str(), &info), 0);
    EXPECT_EQ(first.terminate(), 0);
    ScmDaemon third;
    EXPECT_TRUE(third.ready()) << third.errors();
}

TEST(ManagerDaemon, BadArgumentsAnswerTheUsage) {
    TempPrefix prefix;
    for (const auto& args :
         {std::vector<std::string>{"--prefix"}, std::vector<std::string>{"--other", "x"}}) {
        ScmDaemon daemon(args);
        EXPECT_FALSE(daemon.ready());
        EXPECT_EQ(daemon.exitCode(), 2);
        EXPECT_EQ(daemon.errors(), "usage: kdx-scmd [--prefix DIR]\n");
    }
}

TEST(ManagerDaemon, ServesThePrefixNamedOnItsCommandLine) {
    TempPrefix prefix;
    TempPrefix other;  // now KDX_PREFIX names this one
    ScmDaemon daemon({"--prefix", prefix.root().native()});
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    EXPECT_EQ(daemon.socket(), prefix.root() / "services" / "kdx-scmd.socket");
}

}  // namespace
