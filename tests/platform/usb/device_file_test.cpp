/*
 * Exercises the Win32-style device file API against an in-process simulated scanner, driving it
 * the way the scanner transport does. Each fixture test scripts the scanner's replies, opens its
 * interface path with CreateFileW, and sends a 12-byte command block as a vendor request. The data
 * and status phases then come back through ReadFile. Afterwards the test checks the scanner's
 * transfer records, open-session count and last-error codes. Opening, enumeration, overlapped
 * completion, cancellation, argument checks, descriptors, injected faults and pipe resets are
 * covered one behaviour per test.
 */
#include "platform/usb/device_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <semaphore>
#include <thread>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "sim/in_process_scanner.h"
#include "sim/scanner_usb.h"
#include "sim/scripted_responder.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;
using plat::BOOL;
using plat::BYTE;
using plat::DWORD;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;
using plat::UsbStatus;
using sim::Operation;

// Vendor and product pair that presentDeviceInterfaces filters on, so only the simulated scanner's
// interface is listed.
const plat::UsbDeviceMatch kMatch{sim::kVendorId, sim::kProductId};

// Opens read/write and shared, with FILE_FLAG_OVERLAPPED, so calls given an OVERLAPPED block may
// return ERROR_IO_PENDING. Calls given nullptr still return only with their result. On failure it
// returns INVALID_HANDLE_VALUE and leaves the reason in GetLastError.
HANDLE openDevice(const std::u16string& path) {
    return plat::CreateFileW(
        path.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE,
        plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, nullptr, plat::OPEN_EXISTING,
        plat::FILE_FLAG_OVERLAPPED | plat::FILE_FLAG_SESSION_AWARE | plat::FILE_ATTRIBUTE_SYSTEM, nullptr);
}

// An overlapped block with its own event, as the suite makes one per operation.
struct Overlapped {
    // The event is manual-reset and starts unsignalled. The block only borrows its handle, so an
    // Overlapped must outlive any operation started with its block.
    Overlapped() { block.hEvent = event.get(); }
    plat::UniqueHandle event{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    plat::OVERLAPPED block{};
};

// Sends the 12 bytes of cdb as the data of a host-to-device control request, with bmRequestType
// 0x40 and bRequest 4. The same buffer is passed as the 12-byte output. The result is
// DeviceIoControl's, so the caller reads failure reasons from GetLastError.
BOOL sendCommand(HANDLE file, std::array<BYTE, 12>& cdb, plat::OVERLAPPED* overlapped, DWORD* returned) {
    plat::IO_BLOCK_EX block;
    block.uLength = 12;
    block.pbyData = cdb.data();
    block.bRequest = 4;
    block.bmRequestType = 0x40;
    return plat::DeviceIoControl(file, plat::IOCTL_SEND_USB_REQUEST, &block, sizeof(block), cdb.data(), 12,
                                 returned, overlapped);
}

// script_ is declared before sim_, so it already exists when sim_ is constructed from it; swapping
// the two members would hand the scanner an empty pointer. Every test gets its own prefix, script
// and scanner.
class DeviceFileTest : public testing::Test {
  protected:
    TempPrefix prefix_;
    std::shared_ptr<sim::ScriptedResponder> script_ = std::make_shared<sim::ScriptedResponder>();
    sim::InProcessScanner sim_{sim::Identity{}, script_};
};

// The status-to-error mapping is one table; each row pins the Win32 code one UsbStatus becomes.
TEST(DeviceFileErrors, OneTableForEveryBackEnd) {
    struct Row {
        UsbStatus status;
        DWORD error;
    };
    const Row rows[] = {{UsbStatus::Completed, 0}, {UsbStatus::Pending, 997},    {UsbStatus::Stall, 31},
                        {UsbStatus::IoError, 31},  {UsbStatus::AccessDenied, 5}, {UsbStatus::Busy, 5},
                        {UsbStatus::Gone, 1167},   {UsbStatus::TimedOut, 258},   {UsbStatus::NoSuchDevice, 2},
                        {UsbStatus::Closed, 6},    {UsbStatus::Cancelled, 995}};
    // SCOPED_TRACE puts the status name on any failing row, since the rows are otherwise
    // indistinguishable in the output.
    for (const Row& row : rows) {
        SCOPED_TRACE(plat::usbStatusName(row.status));
        EXPECT_EQ(plat::win32FromUsbStatus(row.status), row.error);
    }
}

// A long job's recorder stays small: every transfer keeps its length, small deliveries their bytes, and
// large ones (image data) their bytes only while they are among the last kKeptDeliveries.
TEST_F(DeviceFileTest, TheRecorderKeepsTheBytesOfOnlyTheLastLargeDeliveries) {
    // One byte over the small-delivery limit makes every data delivery count as large. Three
    // commands more than are kept means exactly the first three lose their bytes.
    constexpr std::size_t kLarge = sim::kSmallDelivery + 1;
    constexpr std::size_t kCommands = sim::kKeptDeliveries + 3;
    // Each scripted reply carries kLarge bytes all equal to the command's index, so a kept
    // delivery can be matched to its command.
    for (std::size_t i = 0; i < kCommands; ++i)
        script_->add({std::vector<std::uint8_t>(kLarge, static_cast<std::uint8_t>(i)), 0, {0, 0, 0}});
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    std::vector<BYTE> data(kLarge);
    for (std::size_t i = 0; i < kCommands; ++i) {
        std::array<BYTE, 12> cdb{0x28};
        DWORD returned = 0;
        Overlapped command;
        // The command completes at once even with an overlapped block, so the test can go straight
        // to the data read.
        ASSERT_TRUE(sendCommand(file, cdb, &command.block, &returned));
        DWORD read = 0;
        // Reading with no OVERLAPPED block returns only once the data phase has arrived, keeping
        // commands strictly one after another.
        ASSERT_TRUE(plat::ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &read, nullptr));
        BYTE status[3] = {};
        ASSERT_TRUE(plat::ReadFile(file, status, 3, &read, nullptr));
    }
    // Only bulk-in records are inspected. Status records are small and so always keep their three
    // bytes. Data records are counted in order.
    std::size_t large = 0;
    for (const sim::TransferRecord& r : sim_.scanner().transfers()) {
        if (r.op != Operation::BulkIn) continue;
        if (r.phase == sim::Phase::Status) {
            EXPECT_EQ(r.data, (std::vector<std::uint8_t>{0, 0, 0}));
            continue;
        }
        SCOPED_TRACE(testing::Message() << "delivery " << large);
        EXPECT_EQ(r.length, kLarge);
        // Worked example: with kKeptDeliveries of K, kCommands is K+3, so deliveries 0, 1 and 2
        // must have empty data. Delivery 3 onwards must hold K copies' worth of their own index
        // bytes.
        const bool kept = large >= kCommands - sim::kKeptDeliveries;
        EXPECT_EQ(r.data, kept ? std::vector<std::uint8_t>(kLarge, static_cast<std::uint8_t>(large))
                               : std::vector<std::uint8_t>());
        ++large;
    }
    // One data delivery per command; fewer or more would mean the recorder merged or split
    // transfers.
    EXPECT_EQ(large, kCommands);
    EXPECT_TRUE(plat::CloseHandle(file));
}

TEST_F(DeviceFileTest, RefusesWithTwoWhatIsNoPresentDevice) {
    // A file of the prefix that a path could name is never opened as a file.
    std::ofstream(prefix_.driveC() / "scanner") << "not a device";
    const std::u16string noDevice =
        plat::makeDeviceInterfacePath({sim::kVendorId, sim::kProductId, u"nothing-here"});
    // A plain file path, an empty path, a malformed interface path and a well-formed path of an
    // absent device; all four must fail with file-not-found.
    const std::u16string paths[] = {u"C:\\scanner", u"", u"\\\\?\\usb#vid_e9d2&pid_04e1#..#{6bdd1fc6}",
                                    noDevice};
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        // Clearing the last error first keeps a stale value from satisfying the check.
        plat::SetLastError(0);
        EXPECT_EQ(openDevice(path), plat::INVALID_HANDLE_VALUE);
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    }
    // A null path fails the same way instead of faulting.
    EXPECT_EQ(plat::CreateFileW(nullptr, 0, 0, nullptr, plat::OPEN_EXISTING, 0, nullptr),
              plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);

    // While unplugged the open fails before reaching the scanner. After replugging, the injected
    // open fault is what the caller sees, as access denied.
    sim_.scanner().unplug();
    EXPECT_EQ(openDevice(sim_.path()), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    sim_.scanner().injectFault({Operation::Open, sim::Phase::Any, sim::Fault::AccessDenied});
    sim_.scanner().plug();
    EXPECT_EQ(openDevice(sim_.path()), plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
}

// The back end is the one the enumeration names: a device it lists as on USB is never looked for among
// the simulated ones, even where one of that path is attached, and a path it does not list is no device.
TEST_F(DeviceFileTest, OpensThroughTheBackEndTheEnumerationLists) {
    // sessions is how many opens must reach the simulated scanner; zero means the simulated back
    // end was never asked.
    struct Case {
        const char* name;
        std::vector<std::u16string> listed;
        plat::DeviceBackEnd backEnd;
        DWORD error;  // 0: opened
        std::size_t sessions;
    };
    const Case cases[] = {
        {"listed as simulated", {sim_.path()}, plat::DeviceBackEnd::Simulated, 0, 1},
        {"listed as on USB", {sim_.path()}, plat::DeviceBackEnd::Libusb, plat::ERROR_FILE_NOT_FOUND, 0},
        {"not listed", {}, plat::DeviceBackEnd::Simulated, plat::ERROR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setDeviceEnumerator returns the enumerator it replaces, which is restored at the end of
        // each case. Only EXPECTs sit between the two calls, so the restore is never skipped.
        auto listing = std::make_shared<plat::FakeDeviceEnumerator>(c.listed, c.backEnd);
        const auto previous = plat::setDeviceEnumerator(listing);
        plat::SetLastError(0);
        HANDLE file = openDevice(sim_.path());
        EXPECT_EQ(plat::GetLastError(), c.error);
        EXPECT_EQ(file != plat::INVALID_HANDLE_VALUE, c.error == 0);
        // In the "listed as on USB" case, zero sessions shows the open went to the other back end
        // and never touched the simulator.
        EXPECT_EQ(sim_.scanner().openSessions(), c.sessions);
        if (file != plat::INVALID_HANDLE_VALUE) plat::CloseHandle(file);
        plat::setDeviceEnumerator(previous);
    }
}

// The listing follows plug state: one path while plugged, none while unplugged, and the same path
// again after replugging.
TEST_F(DeviceFileTest, EnumerationListsTheAttachedDeviceWhilePluggedIn) {
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
              std::vector<std::u16string>{sim_.path()});
    sim_.scanner().unplug();
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch).empty());
    sim_.scanner().plug();
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
              std::vector<std::u16string>{sim_.path()});
}

TEST_F(DeviceFileTest, CommandBlockGoesOutAsTheVendorRequestAndTheStatusComesBack) {
    // One scripted reply: two data bytes and a three-byte status ending in 0x02.
    script_->add({{0x10, 0x20}, 0, {0, 0, 0x02}});
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    std::array<BYTE, 12> cdb{0x12, 0, 0, 0, 0x60, 0, 0, 0, 0, 0, 0, 0x01};
    DWORD returned = 0;
    Overlapped command;
    EXPECT_TRUE(sendCommand(file, cdb, &command.block, &returned));  // done at once
    EXPECT_EQ(returned, 12u);
    // A zero timeout proves the event was already set when the call returned TRUE.
    EXPECT_EQ(plat::WaitForSingleObject(command.event.get(), 0), plat::WAIT_OBJECT_0);

    BYTE data[8] = {};
    DWORD read = 0;
    // The buffer holds 8 bytes, but the read reports the 2 the script delivered.
    EXPECT_TRUE(plat::ReadFile(file, data, sizeof(data), &read, nullptr));
    EXPECT_EQ(read, 2u);
    BYTE status[3] = {};
    EXPECT_TRUE(plat::ReadFile(file, status, 3, &read, nullptr));
    EXPECT_EQ(std::vector<BYTE>(status, status + 3), (std::vector<BYTE>{0, 0, 0x02}));

    // Record 0 is the open; the command, its data phase and its status phase follow, giving four.
    const auto records = sim_.scanner().transfers();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].op, Operation::Control);
    // The setup packet carries the block's request type and request, zero value and index, and the
    // length 12 from uLength.
    EXPECT_EQ(records[1].setup, (plat::UsbSetup{0x40, 4, 0, 0, 12}));
    EXPECT_EQ(records[1].data, std::vector<std::uint8_t>(cdb.begin(), cdb.end()));
    EXPECT_EQ(records[2].phase, sim::Phase::Data);
    EXPECT_EQ(records[3].phase, sim::Phase::Status);
    // An empty mismatch list means the command matched what the script expected.
    EXPECT_TRUE(script_->mismatches().empty());
    EXPECT_TRUE(plat::CloseHandle(file));
    // A second close of the same handle fails with ERROR_INVALID_HANDLE, as does any later use of
    // it.
    EXPECT_FALSE(plat::CloseHandle(file));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(plat::ReadFile(file, data, 1, &read, nullptr));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_HANDLE);
    EXPECT_EQ(sim_.scanner().openSessions(), 0u);
}

// Two handles to one device must both open, and each counts as its own session.
TEST_F(DeviceFileTest, SeveralOpensShareTheDeviceWhileAnInterruptRequestStands) {
    HANDLE commands = openDevice(sim_.path());
    HANDLE buttons = openDevice(sim_.path());
    ASSERT_NE(commands, plat::INVALID_HANDLE_VALUE);
    ASSERT_NE(buttons, plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim_.scanner().openSessions(), 2u);

    Overlapped wait;
    BYTE packet[16] = {};
    DWORD got = 0;
    // With nothing queued, the event wait stays pending. A non-blocking GetOverlappedResult
    // reports ERROR_IO_INCOMPLETE instead of waiting.
    EXPECT_FALSE(plat::DeviceIoControl(buttons, plat::IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16,
                                       &got, &wait.block));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_PENDING);
    EXPECT_FALSE(plat::GetOverlappedResult(buttons, &wait.block, &got, FALSE));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_INCOMPLETE);

    std::array<BYTE, 12> cdb{};
    DWORD returned = 0;
    // A synchronous command on the other handle must complete while the wait on buttons is still
    // outstanding.
    EXPECT_TRUE(sendCommand(commands, cdb, nullptr, &returned));  // commands go on beside the request

    // The four-byte interrupt completes the pending wait. The 10-second bound only keeps a hang
    // from stalling the suite.
    sim_.scanner().pushInterrupt({0x83, 1, 2, 3});
    EXPECT_EQ(plat::WaitForSingleObject(wait.event.get(), 10000), plat::WAIT_OBJECT_0);
    EXPECT_TRUE(plat::GetOverlappedResult(buttons, &wait.block, &got, FALSE));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(packet[0], 0x83);
    EXPECT_EQ(packet[3], 3);
    // The block itself records the outcome: Internal holds the status, zero on success, and
    // InternalHigh the byte count.
    EXPECT_EQ(wait.block.Internal, 0u);
    EXPECT_EQ(wait.block.InternalHigh, 4u);
    plat::CloseHandle(commands);
    plat::CloseHandle(buttons);
}

// Cancellation is synchronous: by the time either cancel call returns, the read has already
// completed as aborted.
TEST_F(DeviceFileTest, CancelsReturnOnlyOnceTheOperationHasCompleted) {
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        DWORD how;  // 0: CancelIo, else the pipe control code
    };
    // The two ways to cancel share one body, so both must leave identical state.
    for (const Case& c : {Case{"CancelIo", 0}, Case{"IOCTL_CANCEL_IO", plat::IOCTL_CANCEL_IO}}) {
        SCOPED_TRACE(c.name);
        Overlapped read;
        std::vector<BYTE> buffer(8, 0xAA);
        DWORD got = 0;
        // Nothing is queued, so the overlapped read must stay pending until cancelled.
        ASSERT_FALSE(plat::ReadFile(file, buffer.data(), 8, &got, &read.block));
        ASSERT_EQ(plat::GetLastError(), plat::ERROR_IO_PENDING);
        if (c.how == 0) {
            EXPECT_TRUE(plat::CancelIo(file));
        } else {
            // IOCTL_CANCEL_IO takes the pipe to cancel as a four-byte input.
            DWORD pipe = plat::PIPE_BULK_IN;
            EXPECT_TRUE(plat::DeviceIoControl(file, c.how, &pipe, 4, nullptr, 0, &got, nullptr));
        }
        // Completed already: the result is there without waiting, and late data goes to nobody.
        EXPECT_FALSE(plat::GetOverlappedResult(file, &read.block, &got, FALSE));
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_OPERATION_ABORTED);
        EXPECT_EQ(plat::WaitForSingleObject(read.event.get(), 0), plat::WAIT_OBJECT_0);
        // Bytes arriving after the cancel must not land in the cancelled read's buffer, which
        // keeps its 0xAA fill. They stay queued until the next read.
        sim_.scanner().queueStaleBytes({1, 2, 3});
        EXPECT_EQ(buffer, std::vector<BYTE>(8, 0xAA));
        EXPECT_TRUE(
            plat::ReadFile(file, buffer.data(), 8, &got, nullptr));  // the bytes wait for the next read
        EXPECT_EQ(got, 3u);
    }
    plat::CloseHandle(file);
}

// One block and one event for operation after operation, completed on the device's own thread: whoever
// sees an operation done finds its event set, and the next operation's event is never set by the last one.
TEST_F(DeviceFileTest, AReusedEventIsSetOnlyByItsOwnOperation) {
    // One file, one Overlapped, many event waits.
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        BOOL wait;  // GetOverlappedResult blocks, or the caller polls it
    };
    // Two thousand rounds per case, enough for a race between completion and event signalling to
    // show up.
    constexpr int kOperations = 2000;
    for (const Case& c : {Case{"polled", FALSE}, Case{"waited", TRUE}}) {
        SCOPED_TRACE(c.name);
        // The device thread pushes its interrupt only after the main thread has issued the request
        // and checked the event. There is one release per round, so every push completes exactly
        // the request just started.
        std::binary_semaphore go{0};
        std::thread device([&] {
            for (int i = 0; i < kOperations; ++i) {
                go.acquire();
                sim_.scanner().pushInterrupt({0x83, static_cast<std::uint8_t>(i)});
            }
        });
        Overlapped wait;
        int setLate = 0;   // done, and its event not yet set
        int setEarly = 0;  // pending, and its event set
        for (int i = 0; i < kOperations; ++i) {
            BYTE packet[16] = {};
            DWORD got = 0;
            // Any immediate completion or error other than ERROR_IO_PENDING fails the test. The
            // release lets the device thread take its step first.
            if (plat::DeviceIoControl(file, plat::IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, packet, 16, &got,
                                      &wait.block) ||
                plat::GetLastError() != plat::ERROR_IO_PENDING) {
                ADD_FAILURE() << "the request did not stay pending";
                go.release();
                break;
            }
            // The interrupt has not been pushed yet, so a set event here would be left over from
            // the previous round.
            if (plat::WaitForSingleObject(wait.event.get(), 0) != plat::WAIT_TIMEOUT) ++setEarly;
            go.release();
            BOOL done;
            // In the polled case this spins while the result is incomplete. In the waited case the
            // first call blocks until completion.
            while (!(done = plat::GetOverlappedResult(file, &wait.block, &got, c.wait)) &&
                   plat::GetLastError() == plat::ERROR_IO_INCOMPLETE) {
            }
            EXPECT_TRUE(done);
            // Once the result reports done, the event must already be set; otherwise the signal
            // lags the completion.
            if (plat::WaitForSingleObject(wait.event.get(), 0) != plat::WAIT_OBJECT_0) ++setLate;
        }
        device.join();
        EXPECT_EQ(setLate, 0);
        EXPECT_EQ(setEarly, 0);
    }
    plat::CloseHandle(file);
}

// The read is left pending, then the only handle is closed.
TEST_F(DeviceFileTest, ClosingTheLastHandleEndsItsPendingOperations) {
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    Overlapped read;
    BYTE buffer[4];
    DWORD got = 0;
    ASSERT_FALSE(plat::ReadFile(file, buffer, 4, &got, &read.block));
    EXPECT_TRUE(plat::CloseHandle(file));
    // Closing completes the pending read as aborted, recorded in the block's Internal field, and
    // ends the session.
    EXPECT_EQ(read.block.Internal, plat::ERROR_OPERATION_ABORTED);
    EXPECT_EQ(sim_.scanner().openSessions(), 0u);
}

// Each malformed control call must fail with its own error without sending anything to the device.
TEST_F(DeviceFileTest, ControlCodesCheckTheirArguments) {
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    // pipe holds 3, an unaccepted pipe id for reset. small is a four-byte input, shorter than the
    // request block IOCTL_SEND_USB_REQUEST expects.
    DWORD got = 0, pipe = 3, small = 1;
    struct Case {
        const char* name;
        DWORD code;
        void* in;
        DWORD inSize;
        DWORD outSize;
        DWORD error;
    };
    BYTE out[16];
    const Case cases[] = {
        {"unknown code", 0x80002000, nullptr, 0, 0, plat::ERROR_INVALID_FUNCTION},
        {"reset of pipe 3", plat::IOCTL_RESET_PIPE, &pipe, 4, 0, plat::ERROR_INVALID_PARAMETER},
        {"cancel without a pipe", plat::IOCTL_CANCEL_IO, nullptr, 0, 0, plat::ERROR_INVALID_PARAMETER},
        {"request with a short block", plat::IOCTL_SEND_USB_REQUEST, &small, 4, 0,
         plat::ERROR_INVALID_PARAMETER},
        {"event wait without output", plat::IOCTL_WAIT_ON_DEVICE_EVENT, nullptr, 0, 0,
         plat::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output pointer is null whenever the case's output size is zero, so the event-wait
        // case has no buffer at all.
        EXPECT_FALSE(plat::DeviceIoControl(file, c.code, c.in, c.inSize, c.outSize ? out : nullptr, c.outSize,
                                           &got, nullptr));
        EXPECT_EQ(plat::GetLastError(), c.error);
    }
    // Only the open's record exists, so every rejection happened before any transfer.
    EXPECT_EQ(sim_.scanner().transfers().size(), 1u);  // the open only: nothing reached the device
    plat::CloseHandle(file);
}

TEST_F(DeviceFileTest, DeviceToHostRequestsBringTheDescriptors) {
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    // Sends a device-to-host request with value in uOffset and the buffer's size as length. It
    // then shrinks the buffer to the bytes returned, or to zero on failure, so a failed request
    // reads as empty.
    auto request = [&](std::uint16_t value, std::vector<BYTE>& out) {
        plat::IO_BLOCK_EX block;
        block.uOffset = value;
        block.uLength = static_cast<plat::ULONG>(out.size());
        block.bRequest = 6;
        block.bmRequestType = 0x80;
        block.fTransferDirectionIn = 1;
        DWORD got = 0;
        const BOOL ok = plat::DeviceIoControl(file, plat::IOCTL_SEND_USB_REQUEST, &block, sizeof(block),
                                              out.data(), static_cast<DWORD>(out.size()), &got, nullptr);
        out.resize(ok ? got : 0);
    };
    std::vector<BYTE> device(64), serial(64), unknown(8);
    // The device descriptor is 18 bytes even though 64 were offered.
    request(0x0100, device);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(std::vector<BYTE>(device.begin() + 8, device.begin() + 12),
              (std::vector<BYTE>{0xD2, 0xE9, 0xE1, 0x04}));
    // The string index comes from byte 16 of the device descriptor just read, so this request
    // depends on the one before it.
    request(0x0300 | device[16], serial);
    // The expected reply is 22 bytes long, and its first byte is that same length, 22.
    EXPECT_EQ(serial, (std::vector<BYTE>{22, 3,   'K', 0,   'D', 0,   'X', 0,   '0', 0,   '0',
                                         0,  '0', 0,   '0', 0,   '0', 0,   '0', 0,   '1', 0}));
    request(0x0F00, unknown);  // a request it does not know stalls the control pipe
    EXPECT_TRUE(unknown.empty());
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_GEN_FAILURE);
    plat::CloseHandle(file);
}

// Faults fire on the operation and transaction phase they name, and only there.
TEST_F(DeviceFileTest, FaultsHitTheirPhaseOfATransaction) {
    // dataBytes and statusBytes are what each read reports. error is checked only for the step
    // that failed; 0 means no step fails.
    struct Case {
        const char* name;
        sim::FaultRule rule;
        bool commandOk;
        DWORD dataBytes;    // what the data read of 4 brings
        DWORD statusBytes;  // what the status read of 3 brings
        DWORD error;        // of the step that failed
    };
    // Each rule names an operation and a phase. A fault on the status phase leaves the data read
    // intact and the reverse, and a command fault stops the transaction before any read.
    const Case cases[] = {
        {"short status read",
         {Operation::BulkIn, sim::Phase::Status, sim::Fault::ShortRead, 0, 1, 1},
         true,
         4,
         1,
         0},
        {"zero-length data", {Operation::BulkIn, sim::Phase::Data, sim::Fault::ZeroLength}, true, 0, 3, 0},
        {"short data read",
         {Operation::BulkIn, sim::Phase::Data, sim::Fault::ShortRead, 0, 1, 2},
         true,
         2,
         2,
         0},
        {"command time-out",
         {Operation::Control, sim::Phase::Command, sim::Fault::TimeOut},
         false,
         0,
         0,
         258},
        {"command refused", {Operation::Control, sim::Phase::Any, sim::Fault::AccessDenied}, false, 0, 0, 5},
        {"status time-out", {Operation::BulkIn, sim::Phase::Status, sim::Fault::TimeOut}, true, 4, 0, 258},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case scripts four data bytes and a zero status, so an unfaulted transaction would
        // return 4 and 3.
        script_->add({{1, 2, 3, 4}, 0, {0, 0, 0}});
        HANDLE file = openDevice(sim_.path());
        ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
        // The fault is armed after the open, so only the command and its phases can be hit.
        sim_.scanner().injectFault(c.rule);
        std::array<BYTE, 12> cdb{};
        DWORD got = 0;
        const BOOL sent = sendCommand(file, cdb, nullptr, &got);
        EXPECT_EQ(sent != FALSE, c.commandOk);
        if (!sent) {
            EXPECT_EQ(plat::GetLastError(), c.error);
        } else {
            BYTE data[4];
            EXPECT_TRUE(plat::ReadFile(file, data, 4, &got, nullptr));
            EXPECT_EQ(got, c.dataBytes);
            BYTE status[3];
            const BOOL read = plat::ReadFile(file, status, 3, &got, nullptr);
            EXPECT_EQ(got, c.statusBytes);
            // A read can succeed short, as in the short-status case with one byte, so the error is
            // compared only when the read itself failed.
            if (!read) {
                EXPECT_EQ(plat::GetLastError(), c.error);
            }
        }
        // Clearing faults, closing and replugging give the next case a scanner with no leftover
        // fault, session or queued data.
        sim_.scanner().clearFaults();
        plat::CloseHandle(file);
        sim_.scanner().unplug();  // a fresh scanner for the next case
        sim_.scanner().plug();
    }
}

// A stall on bulk-out persists: both writes fail the same way until the pipe is reset.
TEST_F(DeviceFileTest, AHaltedPipeStallsUntilItIsReset) {
    HANDLE file = openDevice(sim_.path());
    ASSERT_NE(file, plat::INVALID_HANDLE_VALUE);
    sim_.scanner().injectFault({Operation::BulkOut, sim::Phase::Any, sim::Fault::Stall});
    BYTE b = 1;
    DWORD got = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(plat::WriteFile(file, &b, 1, &got, nullptr));
        EXPECT_EQ(plat::GetLastError(), plat::ERROR_GEN_FAILURE);
    }
    DWORD pipe = plat::PIPE_BULK_OUT;
    // Resetting PIPE_BULK_OUT clears the halt, after which a one-byte write goes through whole.
    EXPECT_TRUE(plat::DeviceIoControl(file, plat::IOCTL_RESET_PIPE, &pipe, 4, nullptr, 0, &got, nullptr));
    EXPECT_TRUE(plat::WriteFile(file, &b, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);
    plat::CloseHandle(file);
}

}  // namespace
