// Completions as the simulated cable receives them: field by field, the in bytes straight into the
// caller's memory, every length checked.

#include "platform/usb/sim_cable.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <thread>
#include <vector>
#include "platform/ipc/unix_connection.h"

namespace {

namespace cable = plat::detail::cable;
using plat::SharedBytes;
using plat::UnixConnection;
using plat::UsbStatus;

class SimCableTest : public testing::Test {
  protected:
    void SetUp() override { reconnect(); }
    // A fresh stream between the two ends, for a case that leaves the last one out of step or cut.
    void reconnect() {
        UnixConnection host, device;
        ASSERT_EQ(UnixConnection::pair(host, device), 0);
        host_ = std::move(host);
        device_ = std::move(device);
    }

    void sendCompletion(std::uint64_t id, std::vector<std::uint8_t> in,
                        UsbStatus status = UsbStatus::Completed) {
        cable::Message m;
        m.type = cable::Type::Complete;
        m.id = id;
        m.result.status = status;
        m.result.transferred = static_cast<std::uint32_t>(in.size());
        m.result.in = SharedBytes(std::move(in));
        ASSERT_EQ(cable::writeMessage(device_, m), 0);
    }
    // A frame of these body bytes, as a daemon that breaks the protocol may send it.
    void sendRaw(std::vector<std::uint8_t> body) {
        std::vector<std::uint8_t> frame(4);
        for (std::size_t i = 0; i < 4; ++i)
            frame[i] = static_cast<std::uint8_t>(body.size() >> (8 * i));
        frame.insert(frame.end(), body.begin(), body.end());
        ASSERT_EQ(device_.send(frame), 0);
    }

    UnixConnection host_, device_;
};

TEST_F(SimCableTest, TheInBytesLandInTheCallersMemoryAsFarAsItHoldsThem) {
    struct Case {
        const char* name;
        std::size_t landing;  // 0: none
        std::vector<std::uint8_t> kept;
    };
    const std::vector<std::uint8_t> answer{1, 2, 3, 4, 5, 6};
    for (const Case& c : {Case{"room for all", 8, {1, 2, 3, 4, 5, 6}}, Case{"room for some", 4, {1, 2, 3, 4}},
                          Case{"no landing", 0, {1, 2, 3, 4, 5, 6}}}) {
        SCOPED_TRACE(c.name);
        sendCompletion(7, answer);
        sendCompletion(8, {9});  // the stream stays in step for the next one
        std::vector<std::uint8_t> memory(c.landing, 0xAA);
        cable::CompletionHead head;
        ASSERT_EQ(cable::readCompletionHead(host_, head), 0);
        EXPECT_EQ(head.id, 7u);
        EXPECT_EQ(head.status, UsbStatus::Completed);
        EXPECT_EQ(head.transferred, 6u);
        EXPECT_EQ(head.inLength, 6u);
        SharedBytes in;
        ASSERT_EQ(cable::readCompletionBytes(host_, head.inLength, memory, in), 0);
        EXPECT_EQ(in.toVector(), c.kept);
        if (c.landing) {
            EXPECT_EQ(in.data(), memory.data());
            EXPECT_EQ(
                std::vector<std::uint8_t>(memory.begin() + static_cast<long>(c.kept.size()), memory.end()),
                std::vector<std::uint8_t>(c.landing - c.kept.size(), 0xAA));
        }
        ASSERT_EQ(cable::readCompletionHead(host_, head), 0);
        EXPECT_EQ(head.id, 8u);
        ASSERT_EQ(cable::readCompletionBytes(host_, head.inLength, {}, in), 0);
        EXPECT_EQ(in.toVector(), std::vector<std::uint8_t>{9});
    }
}

TEST_F(SimCableTest, AMessageThatIsNoWholeCompletionIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
    };
    // Complete (5), id 1, status, transferred 0.
    const std::vector<std::uint8_t> good{5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> badStatus = good;
    badStatus[9] = 0xEE;
    std::vector<std::uint8_t> notACompletion = good;
    notACompletion[0] = 4;  // Cancel
    for (const Case& c : {Case{"fields cut short", {5, 1, 0, 0}}, Case{"unknown status", badStatus},
                          Case{"another type", notACompletion}}) {
        SCOPED_TRACE(c.name);
        reconnect();
        sendRaw(c.body);
        cable::CompletionHead head;
        EXPECT_EQ(cable::readCompletionHead(host_, head), EPROTO);
    }
}

TEST_F(SimCableTest, TheEndOfTheStreamEndsAReceiveBetweenOrInsideMessages) {
    cable::CompletionHead head;
    std::vector<std::uint8_t> memory(8);
    SharedBytes in;
    // A completion that announces 8 in bytes, of which only 3 come.
    const auto halfSent = [&] {
        std::vector<std::uint8_t> bytes{22, 0, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3};
        ASSERT_EQ(device_.send(bytes), 0);
        ASSERT_EQ(cable::readCompletionHead(host_, head), 0);
        ASSERT_EQ(head.inLength, 8u);
    };
    struct Case {
        const char* name;
        bool hostCuts;  // else the device end goes away
    };
    for (const Case& c : {Case{"the device end goes away", false}, Case{"the host cuts the stream", true}}) {
        SCOPED_TRACE(c.name);
        reconnect();
        halfSent();
        // A receive that waits inside the bytes returns once the stream is cut, whichever end cuts it: a
        // stopped daemon's half-sent answer must not hold the receiver for ever.
        int received = -1;
        std::thread receiver(
            [&] { received = cable::readCompletionBytes(host_, head.inLength, memory, in); });
        (c.hostCuts ? host_ : device_).shutdown();
        receiver.join();
        EXPECT_EQ(received, EPROTO);
    }

    UnixConnection host, device;
    ASSERT_EQ(UnixConnection::pair(host, device), 0);
    device.shutdown();
    EXPECT_EQ(cable::readCompletionHead(host, head), EPIPE);  // between messages: the plain end
}

}  // namespace
