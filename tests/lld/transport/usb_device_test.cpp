/*
 * Drives CUSBDevice against an in-process simulated scanner whose transfer records, injected
 * faults, queued stale bytes and open-session counts show what the device did on the wire. The
 * tests cover the Read and Write attempt loop, recovery by closing and reopening or by a pipe
 * reset, timeouts with cancellation, a late control request, the drain done by OpenDevice, path
 * parsing in SetUniqueName and closing in the destructor. Lines of the USB Device log feature are
 * captured and compared exactly, so trace wording and order are part of what is checked.
 */
#include "lld/transport/usb_device.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include "platform/base/format.h"
#include "platform/base/win32_error.h"
#include "sim/in_process_scanner.h"
#include "sim/scripted_responder.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::CapturingLogger;
using kdx::testing::TempPrefix;
using plat::UsbStatus;
using sim::Fault;
using sim::FaultRule;
using sim::Operation;
using sim::Phase;

class UsbDeviceTest : public testing::Test {
  protected:
    UsbDeviceTest() {
        logger_.setLevel(u"USB Device", 7);
        device_.SetUniqueName(sim_.path());
        // SetUniqueName traces the path and ids; clearing here leaves each test only the lines its
        // own calls produce.
        logger_.clear();
    }

    sim::SimScanner& scanner() { return sim_.scanner(); }

    // Filters the scanner's transfer log to one kind of operation, keeping the order in which the
    // scanner saw them.
    std::vector<sim::TransferRecord> records(Operation op) const {
        std::vector<sim::TransferRecord> out;
        for (const auto& r : sim_.scanner().transfers())
            if (r.op == op) out.push_back(r);
        return out;
    }

    // The text logged when the device closes its handle, built from the handle's current value
    // truncated to 32 bits; callers take it before a recovery, since reopening replaces
    // m_hDeviceFile.
    std::u16string closingLine() const {
        return plat::FormatWC(u"Closing Device Handle 0x%X",
                              static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(device_.m_hDeviceFile)));
    }

    TempPrefix prefix_;
    CapturingLogger logger_;
    // mutable so the const helpers can reach the scanner and its transfer log.
    mutable sim::InProcessScanner sim_;
    // Declared after sim_, so it is destroyed first and closes its handle while the simulated
    // scanner still exists.
    CUSBDevice device_;
};

// The attempt loop: which failures are tried again, with what recovery, and what the caller sees.
TEST_F(UsbDeviceTest, AttemptLoopRetriesOnlyRecoverableFirstFailures) {
    struct Case {
        const char* name;
        bool write;
        Fault fault;
        std::uint32_t times;
        bool retry;
        DWORD bytes;        // what Read or Write returns
        DWORD lastError;    // m_dwLastError afterwards
        std::size_t tries;  // transfers the scanner saw
        std::size_t opens;  // opens the scanner saw (1: no recovery)
        std::size_t resets;
    };
    // First case traced: the read fails with 5, the device reopens (a second Open), and the retry
    // reads the four queued bytes, so it returns 4 with m_dwLastError 0 after 2 reads; with the
    // fault twice the second read fails too and no third is made. A stall (31) resets a pipe
    // instead of reopening, and 258 or retry off ends after one try.
    const Case cases[] = {
        {"read, 5 once, recovered by reopening", false, Fault::AccessDenied, 1, true, 4, 0, 2, 2, 0},
        {"read, 5 twice, tried twice only", false, Fault::AccessDenied, 2, true, 0, 5, 2, 2, 0},
        {"write, 5 once, recovered by reopening", true, Fault::AccessDenied, 1, true, 4, 0, 2, 2, 0},
        {"read, 31 once, pipe 1 reset and tried again", false, Fault::Stall, 1, true, 4, 0, 2, 1, 1},
        {"write, 31 once, pipe 2 reset and tried again", true, Fault::Stall, 1, true, 4, 0, 2, 1, 1},
        {"read, 31 twice, reset once", false, Fault::Stall, 2, true, 0, 31, 2, 1, 1},
        {"read, 258, never tried again", false, Fault::TimeOut, 1, true, 0, 258, 1, 1, 0},
        {"write, 258, never tried again", true, Fault::TimeOut, 1, true, 0, 258, 1, 1, 0},
        {"read, 5 with retry off", false, Fault::AccessDenied, 1, false, 0, 5, 1, 1, 0},
        {"write, 31 with retry off", true, Fault::Stall, 1, false, 0, 31, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scanner and device per case so the transfer counts below start at zero.
        sim::InProcessScanner sim(sim::Identity{sim::kVendorId, sim::kProductId, u"T1", u"table"});
        CUSBDevice device;
        device.SetUniqueName(sim.path());
        ASSERT_TRUE(device.Open());
        const Operation op = c.write ? Operation::BulkOut : Operation::BulkIn;
        sim.scanner().injectFault({op, Phase::Any, c.fault, 0, c.times});
        // The bytes the successful retry of a read receives; a write case leaves them queued.
        sim.scanner().queueStaleBytes({1, 2, 3, 4});
        BYTE buffer[4] = {9, 9, 9, 9};
        const DWORD moved = c.write ? device.Write(buffer, 4, c.retry) : device.Read(buffer, 4, c.retry);
        EXPECT_EQ(moved, c.bytes);
        EXPECT_EQ(device.m_dwLastError, c.lastError);
        const auto all = sim.scanner().transfers();
        auto count = [&](Operation o) {
            return static_cast<std::size_t>(
                std::count_if(all.begin(), all.end(), [&](auto& r) { return r.op == o; }));
        };
        EXPECT_EQ(count(op), c.tries);
        EXPECT_EQ(count(Operation::Open), c.opens);
        EXPECT_EQ(count(Operation::ResetPipe), c.resets);
        // Only a read that moved bytes overwrote the 9s in the buffer.
        if (!c.write && c.bytes) {
            EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), (std::vector<BYTE>{1, 2, 3, 4}));
        }
    }
}

TEST_F(UsbDeviceTest, RecoveryTracesAndResetsThePipeOfTheFailingDirection) {
    ASSERT_TRUE(device_.Open());
    // Taken before the read, because the recovery closes this handle and opens a new one.
    const std::u16string closing = closingLine();
    scanner().injectFault({Operation::BulkIn, Phase::Any, Fault::AccessDenied});
    scanner().queueStaleBytes({7});
    BYTE b = 0;
    EXPECT_EQ(device_.Read(&b, 1, true), 1u);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"Device Read failed, GetLastError = 0x00000005",
                                           u"Attempting recovery from possible device disconnection", closing,
                                           u"Recovered from device disconnection"}));
    // Every line, the recovery ones included, is logged under the USB Device feature.
    for (const auto& line : logger_.lines())
        EXPECT_EQ(line.feature, u"USB Device");

    logger_.clear();
    // Clears the log so the reset's position can be read from index 1.
    scanner().clearTransfers();
    scanner().injectFault({Operation::BulkOut, Phase::Any, Fault::Stall});
    EXPECT_EQ(device_.Write(&b, 1, true), 1u);
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"Device Write failed, GetLastError = 0x0000001F",
                                                            u"Executing Reset on Pipe 2"}));
    const auto resets = records(Operation::ResetPipe);
    ASSERT_EQ(resets.size(), 1u);
    // Index 0 is the failed write, so the pipe reset comes between the failure and the retry.
    EXPECT_EQ(scanner().transfers()[1].op, Operation::ResetPipe);
}

TEST_F(UsbDeviceTest, AnUnpluggedDeviceFailsTheRecoveryAndStaysClosed) {
    ASSERT_TRUE(device_.Open());
    const std::u16string closing = closingLine();
    // The fault leaves the device gone, so the recovery's reopen also fails.
    scanner().injectFault({Operation::BulkIn, Phase::Any, Fault::Disconnect});
    BYTE b = 0;
    EXPECT_EQ(device_.Read(&b, 1, true), 0u);
    EXPECT_EQ(device_.m_dwLastError, plat::ERROR_FILE_NOT_FOUND);  // the reopen found no device
    EXPECT_EQ(device_.m_hDeviceFile, plat::INVALID_HANDLE_VALUE);
    const std::u16string openFailed =
        u"Device Open failed.\nDevice " + sim_.path() + u".\nGetLastError = 0x00000002";
    // The order: the failed read with its code, the recovery attempt, the close of the old handle,
    // the failed open with the path and error 2, then the failure summary.
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"Device Read failed, GetLastError = 0x0000048F",
                                           u"Attempting recovery from possible device disconnection", closing,
                                           openFailed, u"Failed to recover from device disconnection"}));
    // Closed: later operations fail with the invalid-handle error and attempt nothing.
    EXPECT_EQ(device_.Read(&b, 1, true), 0u);
    EXPECT_EQ(device_.m_dwLastError, plat::ERROR_INVALID_HANDLE);
}

TEST_F(UsbDeviceTest, PendingOperationTimesOutAfterItsCancellationCompleted) {
    ASSERT_TRUE(device_.Open());
    // A timeout of 30 keeps the wait on the never-completing read short.
    device_.m_dwIoTimeout = 30;
    scanner().injectFault({Operation::BulkIn, Phase::Any, Fault::Pending});
    std::vector<BYTE> buffer(16, 0xAA);
    EXPECT_EQ(device_.Read(buffer.data(), 16, true), 0u);
    EXPECT_EQ(device_.m_dwLastError, plat::WAIT_TIMEOUT);
    const auto reads = records(Operation::BulkIn);
    ASSERT_EQ(reads.size(), 1u);  // 258 is not tried again
    // The timed-out read was cancelled, and the cancellation had completed before Read returned.
    EXPECT_EQ(reads[0].status, UsbStatus::Cancelled);
    // The scanner answering late reaches nothing: the read was over before Read returned.
    scanner().queueStaleBytes(std::vector<std::uint8_t>(16, 0x55));
    // Nothing is held any more, so the late data reaches no transfer and the buffer keeps its 0xAA
    // bytes.
    EXPECT_EQ(scanner().releaseHeld(), 0u);
    EXPECT_EQ(buffer, std::vector<BYTE>(16, 0xAA));
}

TEST_F(UsbDeviceTest, ControlRequestCompletingAfterTheWaitBeganSucceeds) {
    ASSERT_TRUE(device_.Open());
    scanner().injectFault({Operation::Control, Phase::Command, Fault::Pending});
    // Releases the request only once it is held, so the completion lands after DeviceIoControl has
    // begun waiting.
    std::thread late([&] {
        if (scanner().waitUntilHeld(1)) scanner().releaseHeld();
    });
    // Twelve bytes, five given and the rest zero.
    BYTE command[12] = {0x12, 0, 0, 0, 0x60};
    plat::IO_BLOCK_EX block;
    block.uLength = 12;
    block.pbyData = command;
    block.bRequest = 4;
    block.bmRequestType = 0x40;
    DWORD returned = 0;
    EXPECT_TRUE(device_.DeviceIoControl(plat::IOCTL_SEND_USB_REQUEST, &block, sizeof(block), command, 12,
                                        &returned, false));
    late.join();
    EXPECT_EQ(device_.m_dwLastError, 0u);
    const auto controls = records(Operation::Control);
    ASSERT_EQ(controls.size(), 1u);
    // The recorded setup carries bmRequestType 0x40, bRequest 4 and length 12 taken from the
    // block.
    EXPECT_EQ(controls[0].setup, (plat::UsbSetup{0x40, 4, 0, 0, 12}));
    EXPECT_EQ(controls[0].data, std::vector<std::uint8_t>(command, command + 12));
}

TEST_F(UsbDeviceTest, OpenDeviceDrainsStaleDataBetweenPipeResets) {
    scanner().queueStaleBytes(std::vector<std::uint8_t>(2500, 0x33));
    // With the drain on, OpenDevice must empty 2500 stale bytes before reporting success.
    ASSERT_TRUE(device_.OpenDevice(true));
    EXPECT_EQ(device_.m_dwIoTimeout, 10000u);
    std::vector<std::pair<Operation, std::size_t>> seen;
    for (const auto& r : scanner().transfers())
        seen.emplace_back(r.op, r.data.size());
    // Open, reset both pipes, read 1024 + 1024 + 452 = 2500 bytes, one empty read that ends the
    // drain, then reset both pipes again.
    const std::vector<std::pair<Operation, std::size_t>> expected = {
        {Operation::Open, 0},      {Operation::ResetPipe, 0}, {Operation::ResetPipe, 0},
        {Operation::BulkIn, 1024}, {Operation::BulkIn, 1024}, {Operation::BulkIn, 452},
        {Operation::BulkIn, 0},    {Operation::ResetPipe, 0}, {Operation::ResetPipe, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(scanner().transfers()[6].status, UsbStatus::Cancelled);  // the empty read timed out
    // The drain lowers the timeout to 100 ms, so the empty read fails with 0x102 (258); the
    // earlier assert shows the timeout is back at 10000 afterwards.
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                   u"Executing Reset on Pipe 2", u"Executing Reset on Pipe 1",
                                   u"Timeout set to 100 ms", u"Device Read failed, GetLastError = 0x00000102",
                                   u"Executing Reset on Pipe 2", u"Executing Reset on Pipe 1"}));
}

TEST_F(UsbDeviceTest, OpenDeviceGivesUpAScannerThatNeverStopsSending) {
    scanner().setEndlessData(true);
    // Caps the drain at five reads so a scanner that never runs dry cannot keep OpenDevice
    // looping.
    device_.m_dwDrainReadLimit = 5;
    // Reaching the cap fails the open, closes the handle and still restores the 10000 timeout.
    EXPECT_FALSE(device_.OpenDevice(true));
    EXPECT_EQ(device_.m_hDeviceFile, plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(records(Operation::BulkIn).size(), 5u);
    EXPECT_EQ(scanner().openSessions(), 0u);  // the handle was really closed
    EXPECT_EQ(device_.m_dwIoTimeout, 10000u);
}

TEST_F(UsbDeviceTest, OpenDeviceWithoutDrainOnlyOpensAndOpenTwiceOpensOnce) {
    EXPECT_TRUE(device_.OpenDevice(false));
    // Open on a handle already open returns true without opening again, so a single Open record
    // appears.
    EXPECT_TRUE(device_.Open());
    ASSERT_EQ(scanner().transfers().size(), 1u);
    EXPECT_EQ(scanner().transfers()[0].op, Operation::Open);
}

TEST_F(UsbDeviceTest, SetUniqueNameStoresReopensAndReadsTheProductId) {
    CUSBDevice device;
    device.m_dwProductId = 0x1234;
    // A path with vid_ but no pid_: the vendor id is read and the product id left as it was.
    device.SetUniqueName(u"\\\\?\\usb#vid_e9d2#no-product");
    EXPECT_EQ(device.m_dwProductId, 0x1234u);  // no "pid_": unchanged
    EXPECT_EQ(device.m_dwVendorId, 0xE9D2u);

    logger_.clear();
    // The device is closed, so the new path is stored and parsed without any transfer.
    device.SetUniqueName(sim_.path());  // closed: only stored
    EXPECT_EQ(device.GetUniqueName(), sim_.path());
    EXPECT_EQ(device.m_dwProductId, 0x04E1u);
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{u"SetUniqueName called with " + sim_.path(),
                                                            u"Detected VID = 0xE9D2, PID = 0x04E1"}));
    EXPECT_EQ(scanner().transfers().size(), 0u);

    logger_.clear();
    // An unchanged path is ignored entirely, not even traced.
    device.SetUniqueName(sim_.path());  // the same path: nothing at all
    EXPECT_TRUE(logger_.texts().empty());

    sim::InProcessScanner other(sim::Identity{sim::kVendorId, 0x04E2, u"S2", u"sim&2"});
    ASSERT_TRUE(device.Open());
    // Built before the rename, which closes this handle.
    const std::u16string closing =
        plat::FormatWC(u"Closing Device Handle 0x%X",
                       static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(device.m_hDeviceFile)));
    logger_.clear();
    // On an open device the rename closes the old handle, opens the new path and only then traces
    // the detected ids, as the log order shows; the first scanner has no session left.
    device.SetUniqueName(other.path());  // open: closed and reopened on the new path
    EXPECT_NE(device.m_hDeviceFile, plat::INVALID_HANDLE_VALUE);
    EXPECT_EQ(device.m_dwProductId, 0x04E2u);
    EXPECT_EQ(scanner().openSessions(), 0u);
    EXPECT_EQ(other.scanner().openSessions(), 1u);
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                   u"SetUniqueName called with " + other.path(),
                                   u"UniqueNameChanged Entered, closing and re-opening device", closing,
                                   u"UniqueNameChanged Exit", u"Detected VID = 0xE9D2, PID = 0x04E2"}));
}

TEST_F(UsbDeviceTest, DestructorClosesAHandleStillOpen) {
    {
        CUSBDevice device;
        device.SetUniqueName(sim_.path());
        ASSERT_TRUE(device.Open());
        EXPECT_EQ(scanner().openSessions(), 1u);
    }
    EXPECT_EQ(scanner().openSessions(), 0u);
}

}  // namespace
