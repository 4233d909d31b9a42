// Where a listener puts its socket and who may reach it.

#include "platform/ipc/unix_listener.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <cerrno>
#include <string>
#include "tests/platform/ipc/ipc_test_support.h"

namespace {

using kdx::testing::TempPrefix;

// The umask as it stands, read without changing it for longer than the call.
mode_t currentUmask() {
    // umask can only be read by setting it, so it is set to 0 to learn the old value and then put
    // straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Sets a umask for one scope.
class ScopedUmask final {
  public:
    // The constructor keeps the mask it replaces, and the destructor restores exactly that, even
    // when an ASSERT leaves the scope early.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

  private:
    mode_t previous_;
};

// Adds 40-character components until the path is longer than sun_path. For example, a 30-byte root
// grows to 71 and then 112 bytes, passing Linux's 108 after two components.
std::filesystem::path longFolder(const std::filesystem::path& root) {
    std::filesystem::path folder = root;
    while (folder.native().size() <= sizeof(sockaddr_un{}.sun_path))
        folder /= std::string(40, 'f');
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(UnixListener, TheSocketIsOwnerOnlyWhateverTheUmaskAndAtAnyPathLength) {
    TempPrefix prefix;
    const struct Case {
        const char* what;
        std::filesystem::path path;
    } cases[] = {{"short path", prefix.root() / "s"}, {"long path", longFolder(prefix.root()) / "s"}};
    // Binding under a zero umask would give the socket file open permissions. The 0600 check below
    // therefore shows the listener sets the mode itself.
    const ScopedUmask permissive(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::UnixListener listener;
        ASSERT_EQ(plat::UnixListener::listen(c.path, 4, listener), 0);
        EXPECT_EQ(currentUmask(), 0u);  // left as the test set it

        struct stat st {};
        ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Masking with 07777 drops the file-type bits, so only the permission, setuid, setgid and
        // sticky bits are compared.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(kdx::testing::closeOnExec(listener.descriptor()));

        plat::UnixConnection client, server;
        ASSERT_EQ(plat::UnixConnection::connect(c.path, client), 0);
        ASSERT_EQ(listener.accept(server), 0);
        EXPECT_TRUE(kdx::testing::closeOnExec(client.descriptor()));
        EXPECT_TRUE(kdx::testing::closeOnExec(server.descriptor()));
        const std::uint8_t hello[] = {'h', 'i'};
        ASSERT_EQ(client.send(hello), 0);
        std::uint8_t got[2] = {};
        std::size_t n = 0;
        ASSERT_EQ(server.receive(got, n), 0);
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(got[1], 'i');
    }
}

TEST(UnixListener, ReplacesTheSocketALeftListenerLeftBehind) {
    TempPrefix prefix;
    const auto path = prefix.root() / "s";
    {
        plat::UnixListener gone;
        ASSERT_EQ(plat::UnixListener::listen(path, 4, gone), 0);
    }
    ASSERT_TRUE(std::filesystem::is_socket(path));  // the file outlives its listener
    plat::UnixConnection client;
    // A socket file with no listener behind it refuses connections rather than reporting
    // not-found. The listen below succeeds on this same path, so it replaces the stale file.
    EXPECT_EQ(plat::UnixConnection::connect(path, client), ECONNREFUSED);

    plat::UnixListener again;
    ASSERT_EQ(plat::UnixListener::listen(path, 4, again), 0);
    EXPECT_EQ(plat::UnixConnection::connect(path, client), 0);
}

TEST(UnixListener, ANameNoAddressCanHoldIsRefused) {
    TempPrefix prefix;
    // A final name of exactly sun_path bytes leaves no room for the terminating null. Both sides
    // refuse it with ENAMETOOLONG, and no file is created.
    const auto path = prefix.root() / std::string(sizeof(sockaddr_un{}.sun_path), 'n');
    plat::UnixListener listener;
    EXPECT_EQ(plat::UnixListener::listen(path, 4, listener), ENAMETOOLONG);
    plat::UnixConnection client;
    EXPECT_EQ(plat::UnixConnection::connect(path, client), ENAMETOOLONG);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(UnixConnection, ASocketNobodyServesIsNotFound) {
    TempPrefix prefix;
    plat::UnixConnection client;
    EXPECT_EQ(plat::UnixConnection::connect(prefix.root() / "none", client), ENOENT);
    // Unlike a final name that is too long, a long folder alone still gives ENOENT, so connect
    // handles long directory paths. A failed connect also leaves the connection empty.
    EXPECT_EQ(plat::UnixConnection::connect(longFolder(prefix.root()) / "none", client), ENOENT);
    EXPECT_FALSE(client);
}

}  // namespace
