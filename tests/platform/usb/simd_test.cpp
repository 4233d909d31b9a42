// The simulated scanner served by kdx-simd to several processes of one prefix.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/simulated_usb_device.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/usb/device_file.h"
#include "sim/daemon_host.h"
#include "sim/scanner_usb.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/scan_job.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::IsError;
using kdx::testing::SimDaemon;
using kdx::testing::TempPrefix;
using plat::BOOL;
using plat::BYTE;
using plat::DWORD;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;

const plat::UsbDeviceMatch kMatch{sim::kVendorId, sim::kProductId};
const std::u16string kPath = plat::makeDeviceInterfacePath({sim::kVendorId, sim::kProductId, u"sim&1"});

HANDLE openDevice() {
    return plat::CreateFileW(kPath.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE,
                             plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, nullptr, plat::OPEN_EXISTING,
                             plat::FILE_FLAG_OVERLAPPED, nullptr);
}

// One transaction: the command block, `dataLength` bytes of data in, the 3-byte status. Returns the bytes
// read, data then status, as hex.
std::string transaction(HANDLE file, BYTE opcode, DWORD dataLength) {
    BYTE cdb[12] = {opcode};
    plat::IO_BLOCK_EX block;
    block.uLength = 12;
    block.pbyData = cdb;
    block.bRequest = 4;
    block.bmRequestType = 0x40;
    DWORD got = 0;
    if (!plat::DeviceIoControl(file, plat::IOCTL_SEND_USB_REQUEST, &block, sizeof(block), cdb, 12, &got,
                               nullptr))
        return "command failed " + std::to_string(plat::GetLastError());
    std::vector<BYTE> bytes(dataLength + 3);
    DWORD data = 0, status = 0;
    if (dataLength && !plat::ReadFile(file, bytes.data(), dataLength, &data, nullptr)) return "data failed";
    if (!plat::ReadFile(file, bytes.data() + data, 3, &status, nullptr)) return "status failed";
    std::string hex;
    char cell[3];
    for (DWORD i = 0; i < data + status; ++i) {
        std::snprintf(cell, sizeof(cell), "%02X", bytes[i]);
        hex += cell;
    }
    return hex;
}

int transactInChild(const std::vector<std::string>&) {
    HANDLE file = openDevice();
    if (file == plat::INVALID_HANDLE_VALUE) {
        kdx::testing::tellParent("open failed " + std::to_string(plat::GetLastError()));
        return 1;
    }
    kdx::testing::tellParent(transaction(file, 0x12, 2));
    plat::CloseHandle(file);
    return 0;
}
const bool kRoles = kdx::testing::registerChild("transact", &transactInChild);

// A 64-byte overlapped read of the bulk-in pipe with nothing due: it stays pending.
struct PendingRead {
    bool start(HANDLE file) {
        overlapped.hEvent = event.get();
        DWORD got = 0;
        return !plat::ReadFile(file, buffer.data(), 64, &got, &overlapped) &&
               plat::GetLastError() == plat::ERROR_IO_PENDING;
    }
    plat::UniqueHandle event{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    plat::OVERLAPPED overlapped{};
    std::vector<BYTE> buffer = std::vector<BYTE>(64, 0xAA);
};

class SimDaemonTest : public testing::Test {
  protected:
    std::filesystem::path config(const std::string& text) {
        const auto file = prefix_.root() / "simd.conf";
        std::ofstream(file) << text;
        return file;
    }
    // A daemon of no canned replies, the device opened on it in `file_` and `read_` pending there.
    void openWithPendingRead() {
        daemon_.emplace(config(""));
        ASSERT_TRUE(daemon_->ready());
        file_ = openDevice();
        ASSERT_NE(file_, plat::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(read_.start(file_));
    }
    TempPrefix prefix_;
    std::optional<SimDaemon> daemon_;
    HANDLE file_ = plat::INVALID_HANDLE_VALUE;
    PendingRead read_;
};

TEST_F(SimDaemonTest, ProcessesOfThePrefixShareOneScanner) {
    SimDaemon daemon(config("# canned replies, one per command\nreply 0102 000000\nreply - 000002\n"));
    ASSERT_TRUE(daemon.ready());
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
              std::vector<std::u16string>{kPath});

    HANDLE mine = openDevice();  // held open while the other process works
    ASSERT_NE(mine, plat::INVALID_HANDLE_VALUE);
    ChildProcess child("transact", {});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.readLine(), "0102000000");
    EXPECT_EQ(child.wait(), 0);

    EXPECT_EQ(transaction(mine, 0x00, 0), "000002");
    // Open, command, data, status of each process, and this one's open and command and status.
    EXPECT_EQ(daemon.command("transfers"), "ok 7");
    EXPECT_TRUE(plat::CloseHandle(mine));
}

TEST_F(SimDaemonTest, UnpluggingMidTransferReportsTheDeviceGone) {
    ASSERT_NO_FATAL_FAILURE(openWithPendingRead());
    SimDaemon& daemon = *daemon_;
    const HANDLE file = file_;
    DWORD got = 0;
    EXPECT_EQ(daemon.command("unplug"), "ok");
    EXPECT_FALSE(plat::GetOverlappedResult(file, &read_.overlapped, &got, TRUE));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(read_.buffer, std::vector<BYTE>(64, 0xAA));

    // The old handle stays dead; the device is gone for new opens until it is plugged in again.
    BYTE b = 0;
    EXPECT_FALSE(plat::WriteFile(file, &b, 1, &got, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch).empty());
    EXPECT_EQ(openDevice(), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(daemon.command("plug"), "ok");
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
              std::vector<std::u16string>{kPath});
    HANDLE again = openDevice();
    ASSERT_NE(again, plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(transaction(again, 0xE6, 0), "000000");  // RESERVE UNIT: good
    plat::CloseHandle(again);
    plat::CloseHandle(file);
}

// The answers of one handle come on one stream, received by the thread that waits for its own answer or,
// while a transfer stands that nobody waits for, by the connection's reader. Here one thread runs
// transactions while another keeps an interrupt request standing and cancels it, round after round: every
// answer reaches its own transfer, and a request that stands is answered once the device has something.
TEST_F(SimDaemonTest, EveryAnswerReachesItsTransferWhileAnotherStandsOnTheSameHandle) {
    SimDaemon daemon(config(""));
    ASSERT_TRUE(daemon.ready());
    HANDLE file = openDevice();
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    struct InterruptWait {
        bool start(HANDLE f) {
            overlapped.hEvent = event.get();
            return !plat::DeviceIoControl(f, plat::IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet,
                                          sizeof packet, &got, &overlapped) &&
                   plat::GetLastError() == plat::ERROR_IO_PENDING;
        }
        plat::UniqueHandle event{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        plat::OVERLAPPED overlapped{};
        BYTE packet[16] = {};
        DWORD got = 0;
    };

    constexpr int kRounds = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> cancelled{0};
    std::thread waiter([&] {
        while (!stop) {
            InterruptWait wait;
            if (!wait.start(file)) break;
            plat::CancelIo(file);
            DWORD got = 0;
            if (!plat::GetOverlappedResult(file, &wait.overlapped, &got, TRUE) &&
                plat::GetLastError() == plat::ERROR_OPERATION_ABORTED)
                ++cancelled;
        }
    });
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(transaction(file, 0xE6, 0), "000000") << "round " << round;
    stop = true;
    waiter.join();
    EXPECT_GT(cancelled.load(), 0);

    InterruptWait standing;
    ASSERT_TRUE(standing.start(file));
    EXPECT_EQ(transaction(file, 0xE6, 0), "000000");  // a transaction goes on beside it
    EXPECT_EQ(daemon.command("interrupt 83010203"), "ok");
    EXPECT_TRUE(plat::GetOverlappedResult(file, &standing.overlapped, &standing.got, TRUE));
    EXPECT_EQ(standing.got, 4u);
    EXPECT_EQ(standing.packet[0], 0x83);
    EXPECT_EQ(standing.packet[3], 0x03);
    EXPECT_EQ(transaction(file, 0xE6, 0), "000000");  // and after it, as before
    plat::CloseHandle(file);
}

// A daemon stopped (SIGSTOP) never answers; the calls that wait for it end within the bound, and once it
// goes on (SIGCONT) a new open and a whole job through the driver work as before.
class StoppedDaemonTest : public SimDaemonTest {
  protected:
    StoppedDaemonTest() { plat::detail::setDeviceEndBound(kBound); }
    ~StoppedDaemonTest() override { plat::detail::setDeviceEndBound(plat::detail::kDeviceEndBound); }

    void expectWorks(SimDaemon& daemon) {
        HANDLE again = openDevice();
        ASSERT_NE(again, plat::INVALID_HANDLE_VALUE) << plat::GetLastError();
        EXPECT_EQ(transaction(again, 0xE6, 0), "000000");  // RESERVE UNIT: good
        plat::CloseHandle(again);
        ASSERT_EQ(kdx::testing::installDriver().code, 0);
        const kdx::testing::ToolRun job = kdx::testing::scanOneSheet(daemon, prefix_.root() / "scans");
        EXPECT_EQ(job.code, 0) << job.out << job.err;
        EXPECT_NE(job.out.find("kdx-scan: 1 sheet(s), images and metadata in "), std::string::npos)
            << job.out;
    }

    // Returns once the daemon is stopped: the signal alone may still find it running for a moment.
    // The daemon's count of finished transfers ("ok N").
    static long finishedTransfers(SimDaemon& daemon) {
        const std::string answer = daemon.command("transfers");
        return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : -1;
    }

    // Once it goes on, the daemon finishes the read it held for the abandoned handle (cancelled, or gone
    // with its session) on that connection's own thread. Until then that read still waits in the scanner
    // and would take the answer of a new handle's first command, so the new handle waits for it.
    static bool awaitAbandonedReadFinished(SimDaemon& daemon, long before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (finishedTransfers(daemon) <= before)
            if (std::chrono::steady_clock::now() > deadline) return false;
        return true;
    }

    static bool stop(const SimDaemon& daemon) {
        int status = 0;
        return ::kill(daemon.pid(), SIGSTOP) == 0 &&
               ::waitpid(daemon.pid(), &status, WUNTRACED) == daemon.pid() && WIFSTOPPED(status);
    }

    static constexpr std::chrono::milliseconds kBound{300};
};

TEST_F(StoppedDaemonTest, AnOpenOfAStoppedDaemonTimesOut) {
    SimDaemon daemon(config(""));
    ASSERT_TRUE(daemon.ready());
    ASSERT_TRUE(stop(daemon));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openDevice(), plat::INVALID_HANDLE_VALUE);
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_SEM_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kBound);
    ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
    expectWorks(daemon);
}

TEST_F(StoppedDaemonTest, ACancelTheStoppedDaemonNeverCompletesEndsHereAndTheHandleIsGone) {
    ASSERT_NO_FATAL_FAILURE(openWithPendingRead());
    SimDaemon& daemon = *daemon_;
    const HANDLE file = file_;
    DWORD got = 0;
    const long finishedBefore = finishedTransfers(daemon);
    ASSERT_TRUE(stop(daemon));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(plat::CancelIo(file));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kBound);
    EXPECT_FALSE(plat::GetOverlappedResult(file, &read_.overlapped, &got, FALSE));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_OPERATION_ABORTED));
    EXPECT_EQ(read_.buffer, std::vector<BYTE>(64, 0xAA));
    BYTE b = 0;
    EXPECT_FALSE(plat::WriteFile(file, &b, 1, &got, nullptr));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_TRUE(plat::CloseHandle(file));

    ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
    ASSERT_TRUE(awaitAbandonedReadFinished(daemon, finishedBefore));
    expectWorks(daemon);
}

TEST_F(SimDaemonTest, ADaemonThatDiesLeavesTheDeviceGone) {
    auto daemon = std::make_unique<SimDaemon>(config(""));
    ASSERT_TRUE(daemon->ready());
    HANDLE file = openDevice();
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    daemon.reset();  // quits: every connection is cut
    BYTE b[4];
    DWORD got = 0;
    EXPECT_FALSE(plat::ReadFile(file, b, 4, &got, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch).empty());
    plat::CloseHandle(file);
}

TEST_F(SimDaemonTest, ASecondDaemonForTheSameInstanceRefusesToStart) {
    SimDaemon first(config("reply 0102 000000\n"));
    ASSERT_TRUE(first.ready());
    {
        SimDaemon second(config(""));
        EXPECT_FALSE(second.ready());
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_EQ(second.errors(),
                  "kdx-simd: another kdx-simd already serves instance sim&1 in this prefix\n");
    }
    // The first still serves the scanner, to every process of the prefix.
    EXPECT_EQ(first.command("transfers"), "ok 0");
    ChildProcess child("transact", {});
    EXPECT_EQ(child.readLine(), "0102000000");
    EXPECT_EQ(child.wait(), 0);
    // Another instance has a daemon of its own.
    SimDaemon other(config(""), {"--instance", "sim&2"});
    EXPECT_TRUE(other.ready());
}

// Whoever may add or remove a socket in the device folder makes devices come and go for the prefix.
TEST_F(SimDaemonTest, TheDeviceFolderIsOwnerOnlyAlsoInAPrefixNotMadeYet) {
    const auto mode = [](const std::filesystem::path& folder) {
        struct stat st {};
        return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 07777 : 01;
    };
    SimDaemon daemon(config(""));
    ASSERT_TRUE(daemon.ready()) << daemon.errors();
    EXPECT_EQ(mode(prefix_.root() / "devices" / "usb"), 0700u);

    const std::filesystem::path fresh = prefix_.root() / "later" / "prefix";
    const std::string previous = ::getenv("KDX_PREFIX");
    ::setenv("KDX_PREFIX", fresh.c_str(), 1);
    EXPECT_EQ(plat::createSimulatedDeviceFolder(), 0);
    ::setenv("KDX_PREFIX", previous.c_str(), 1);
    for (const auto& folder : {fresh, fresh / "devices", fresh / "devices" / "usb"}) {
        SCOPED_TRACE(folder.native());
        EXPECT_EQ(mode(folder), 0700u);
    }
}

TEST_F(SimDaemonTest, ABadConfigLineStopsTheDaemon) {
    SimDaemon daemon(config("reply zz 000000\n"));
    EXPECT_FALSE(daemon.ready());
}

}  // namespace
