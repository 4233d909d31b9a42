// What travels on a connection: the peer's identity, descriptors, and frames within their limits.

#include "platform/ipc/unix_connection.h"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "tests/platform/ipc/ipc_test_support.h"
#include "tests/testing/child_process.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::TempPrefix;

using Bytes = std::vector<std::uint8_t>;

int connectInChild(const std::vector<std::string>& args) {
    plat::UnixConnection connection;
    if (int err = plat::UnixConnection::connect(args.at(0), connection)) {
        kdx::testing::tellParent("connect failed " + std::to_string(err));
        return 1;
    }
    kdx::testing::tellParent(std::to_string(::getpid()) + " " + std::to_string(connection.peer().pid) + " " +
                             std::to_string(connection.peer().uid));
    return 0;
}
const bool kRoles = kdx::testing::registerChild("connect", &connectInChild);

class UnixConnectionTest : public testing::Test {
  protected:
    void SetUp() override { kdx::testing::connectPair(prefix_.root() / "s", client_, server_); }

    TempPrefix prefix_;
    plat::UnixConnection client_, server_;
};

// Its read end does not block: reading says 0 once every write end is closed, EAGAIN while one is open.
struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read.reset(fds[0]);
            write.reset(fds[1]);
        }
    }
    plat::UniqueFd read, write;
};

// Sends `count` copies of `fd` with one byte, past the frame layer's own limit.
int sendRawDescriptors(int socket, int fd, std::size_t count) {
    std::vector<int> fds(count, fd);
    std::vector<unsigned char> control(CMSG_SPACE(sizeof(int) * count));
    std::uint8_t byte = 0;
    iovec part{&byte, 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * count);
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == 1 ? 0 : errno;
}

TEST(UnixConnectionPeer, BothEndsSeeTheOtherProcessAsTheKernelReportsIt) {
    TempPrefix prefix;
    const auto path = prefix.root() / "s";
    plat::UnixListener listener;
    ASSERT_EQ(plat::UnixListener::listen(path, 1, listener), 0);
    ChildProcess child("connect", {path.native()});
    ASSERT_TRUE(child.started());
    plat::UnixConnection server;
    ASSERT_EQ(listener.accept(server), 0);
    EXPECT_EQ(server.peer().pid, child.pid());
    EXPECT_EQ(server.peer().uid, ::getuid());
    EXPECT_EQ(server.peer().gid, ::getgid());
    EXPECT_EQ(child.readLine(), std::to_string(child.pid()) + " " + std::to_string(::getpid()) + " " +
                                    std::to_string(::getuid()));
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(UnixConnectionTest, APassedDescriptorIsOwnedCloseOnExecAndUsable) {
    Pipe pipe;
    const Bytes body{1, 2, 3};
    const std::span<const std::uint8_t> parts[] = {body};
    const int passed[] = {pipe.write.get()};
    ASSERT_EQ(client_.sendFrame(parts, passed), 0);
    pipe.write.reset();  // the received copy is now the only write end

    plat::ReceivedFrame frame;
    ASSERT_EQ(server_.receiveFrame({16, 1}, frame), 0);
    EXPECT_EQ(Bytes(frame.bytes().begin(), frame.bytes().end()), body);
    ASSERT_EQ(frame.descriptors().size(), 1u);
    const int received = frame.descriptors()[0].get();
    EXPECT_TRUE(kdx::testing::closeOnExec(received));
    ASSERT_EQ(::write(received, "x", 1), 1);
    frame = {};  // closes it
    char got[2] = {};
    EXPECT_EQ(::read(pipe.read.get(), got, 2), 1);
    EXPECT_EQ(got[0], 'x');
    EXPECT_EQ(::read(pipe.read.get(), got, 2), 0);  // no copy of the write end is left open
}

TEST_F(UnixConnectionTest, DescriptorsBeyondTheLimitAreClosedAndTheFrameRefused) {
    const struct Case {
        std::size_t sent;
        std::size_t allowed;
    } cases[] = {{1, 0}, {2, 1}, {plat::kMaxFrameDescriptors + 1, plat::kMaxFrameDescriptors}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sent=" << c.sent << " allowed=" << c.allowed);
        plat::UnixConnection client, server;
        kdx::testing::connectPair(prefix_.root() / ("s" + std::to_string(c.sent)), client, server);
        Pipe pipe;
        // Raw, so that more than the frame layer sends can arrive; the byte starts a frame's length.
        ASSERT_EQ(sendRawDescriptors(client.descriptor(), pipe.write.get(), c.sent), 0);
        pipe.write.reset();
        const std::uint8_t rest[] = {0, 0, 0};
        ASSERT_EQ(client.send(rest), 0);

        plat::ReceivedFrame frame;
        EXPECT_EQ(server.receiveFrame({16, c.allowed}, frame), ETOOMANYREFS);
        EXPECT_TRUE(frame.descriptors().empty());
        char byte;
        EXPECT_EQ(::read(pipe.read.get(), &byte, 1), 0);  // every copy that arrived is closed
    }
}

TEST_F(UnixConnectionTest, DescriptorsArriveWithTheFrameTheyWereSentWith) {
    Pipe pipe;
    const Bytes first{'a'}, second{'b'};
    const std::span<const std::uint8_t> firstParts[] = {first}, secondParts[] = {second};
    const int passed[] = {pipe.write.get()};
    ASSERT_EQ(client_.sendFrame(firstParts), 0);
    ASSERT_EQ(client_.sendFrame(secondParts, passed), 0);

    plat::ReceivedFrame frame;
    ASSERT_EQ(server_.receiveFrame({16, 0}, frame), 0);  // takes none of the next frame's descriptors
    EXPECT_EQ(frame.bytes()[0], 'a');
    ASSERT_EQ(server_.receiveFrame({16, 1}, frame), 0);
    EXPECT_EQ(frame.bytes()[0], 'b');
    EXPECT_EQ(frame.descriptors().size(), 1u);
}

// A frame larger than the first chunk is read into a buffer that grows and arrives whole; the cap holds.
TEST_F(UnixConnectionTest, FramesUpToTheCapArriveWholeAndOneOverIsRefused) {
    const struct Case {
        std::size_t size;
        std::uint32_t cap;
        int expected;
    } cases[] = {
        {0, 16, 0}, {16, 16, 0}, {17, 16, EMSGSIZE}, {300000, 300000, 0}, {300001, 300000, EMSGSIZE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size=" << c.size << " cap=" << c.cap);
        plat::UnixConnection client, server;
        kdx::testing::connectPair(prefix_.root() / ("s" + std::to_string(c.size)), client, server);
        Bytes body(c.size);
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        // In two parts, sent from a thread of its own: a large frame fills the socket before it is read.
        const std::size_t half = body.size() / 2;
        const std::span<const std::uint8_t> parts[] = {std::span(body).first(half),
                                                       std::span(body).subspan(half)};
        int sent = -1;
        std::thread sender([&] { sent = client.sendFrame(parts); });

        plat::ReceivedFrame frame;
        EXPECT_EQ(server.receiveFrame({c.cap, 0}, frame), c.expected);
        server.shutdown();  // a refused frame is never read: let the sender finish
        sender.join();
        if (c.expected == 0) {
            EXPECT_EQ(Bytes(frame.bytes().begin(), frame.bytes().end()), body);
            EXPECT_EQ(sent, 0);
        }
    }
}

TEST_F(UnixConnectionTest, AStreamThatEndsInsideAFrameIsAnErrorAndBetweenFramesTheEnd) {
    const struct Case {
        const char* what;
        Bytes written;
        int expected;
    } cases[] = {
        {"nothing", {}, EPIPE},
        {"half a length", {5, 0}, EPROTO},
        {"a short body", {10, 0, 0, 0, 'a', 'b'}, EPROTO},
        {"a short body of 16 bytes", {16, 0, 0, 0, 'a', 'b'}, EPROTO},
        {"a claimed 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, EPROTO},  // grows with what arrives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::UnixConnection client, server;
        kdx::testing::connectPair(prefix_.root() / "short", client, server);
        ASSERT_EQ(client.send(c.written), 0);
        ASSERT_EQ(::shutdown(client.descriptor(), SHUT_WR), 0);
        plat::ReceivedFrame frame;
        EXPECT_EQ(server.receiveFrame({0xFFFFFFFFu, 0}, frame), c.expected);
    }
}

}  // namespace
