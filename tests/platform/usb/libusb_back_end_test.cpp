// The device file's libusb back end against the simulated scanner on an emulated usbfs: the listing and
// its interface path, the back end the device file chooses, and the faults of a transfer as the kernel
// reports them (unplug, stall, a read the device never answers, a reopen after a new plug).
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/usb/device_file.h"
#include "sim/scanner_usb.h"
#include "sim/sim_scanner.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/usbfs_bridge.h"

namespace {

using kdx::testing::UsbfsBridge;
using kdx::testing::UsbLocation;
using plat::BOOL;
using plat::BYTE;
using plat::DWORD;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;

const plat::UsbDeviceMatch kMatch{sim::kVendorId, sim::kProductId};

HANDLE OpenDevice(const std::u16string& path) {
    return plat::CreateFileW(path.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE,
                             plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE, nullptr, plat::OPEN_EXISTING,
                             plat::FILE_FLAG_OVERLAPPED, nullptr);
}

struct Overlapped {
    Overlapped() { block.hEvent = event.get(); }
    plat::UniqueHandle event{plat::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    plat::OVERLAPPED block{};
};

// The device descriptor through the vendor-request control code, as the transport asks for it.
std::vector<BYTE> DeviceDescriptor(HANDLE file) {
    plat::IO_BLOCK_EX block;
    block.uOffset = sim::kDescriptorDevice << 8;
    block.uLength = 18;
    block.bRequest = sim::kGetDescriptor;
    block.bmRequestType = 0x80;
    block.fTransferDirectionIn = 1;
    std::vector<BYTE> out(18);
    DWORD returned = 0;
    if (!plat::DeviceIoControl(file, plat::IOCTL_SEND_USB_REQUEST, &block, sizeof block, out.data(),
                               static_cast<DWORD>(out.size()), &returned, nullptr))
        return {};
    out.resize(returned);
    return out;
}

class LibusbBackEndTest : public testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = UsbfsBridge::prepare();
        if (!missing.empty()) GTEST_SKIP() << "usbfs emulation skipped: " << missing;
    }

    void Plug(UsbLocation where = {}) { bridge_.emplace(scanner_, std::move(where)); }

    kdx::testing::TempPrefix prefix_;
    std::shared_ptr<sim::SimScanner> scanner_ = std::make_shared<sim::SimScanner>();
    std::optional<UsbfsBridge> bridge_;
};

TEST_F(LibusbBackEndTest, TheListingNamesTheScannerByBusAndPortChainAndLibusbServesIt) {
    struct Case {
        UsbLocation where;
        const char16_t* path;
        const char* boundDriver;  // a kernel driver that took the interface, or none
        std::vector<std::string> detached;
    };
    const Case cases[] = {
        {{1, {2}, 5},
         u"\\\\?\\usb#vid_e9d2&pid_04e1#1&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         nullptr,
         {}},
        {{3, {1, 4}, 9},
         u"\\\\?\\usb#vid_e9d2&pid_04e1#3&1.4#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         "usblp",
         {"usblp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bus " << int(c.where.bus));
        Plug(c.where);
        if (c.boundDriver) bridge_->bindKernelDriver(c.boundDriver);
        EXPECT_EQ(bridge_->path(), c.path);
        EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
                  std::vector<std::u16string>{c.path});
        const auto id = plat::parseDeviceInterfacePath(c.path);
        EXPECT_EQ(plat::listedBackEnd(*id), plat::DeviceBackEnd::Libusb);

        HANDLE file = OpenDevice(c.path);
        ASSERT_NE(file, plat::INVALID_HANDLE_VALUE) << plat::GetLastError();
        const std::vector<BYTE> descriptor = DeviceDescriptor(file);
        ASSERT_EQ(descriptor.size(), 18u);
        EXPECT_EQ(descriptor[8] | descriptor[9] << 8, sim::kVendorId);
        EXPECT_EQ(descriptor[10] | descriptor[11] << 8, sim::kProductId);
        EXPECT_TRUE(plat::CloseHandle(file));

        const std::vector<std::string> requests = bridge_->requests();
        // The interface is claimed once for the open, detaching the kernel driver bound to it if there
        // is one, and given back with the last close.
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "DISCONNECT_CLAIM"), 1);
        EXPECT_EQ(bridge_->detachedDrivers(), c.detached);
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "RELEASEINTERFACE"), 1);
        EXPECT_EQ(bridge_->unknownRequests(), std::vector<std::string>{});
        bridge_.reset();
        EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, kMatch),
                  std::vector<std::u16string>{});
    }
}

// One row of the transport's faults: what the scanner does, and how the device file's read ends.
struct FaultRow {
    const char* name;
    std::function<void(sim::SimScanner&)> arm;
    std::function<void(sim::SimScanner&, UsbfsBridge&, HANDLE)> strike;  // while the read is pending
    DWORD error;
};

TEST_F(LibusbBackEndTest, TransportFaultsEndAReadAsTheSimulatorBackEndEndsIt) {
    const FaultRow rows[] = {
        {"unplug during a read", nullptr,
         [](sim::SimScanner&, UsbfsBridge& bridge, HANDLE) { bridge.unplug(); },
         plat::ERROR_DEVICE_NOT_CONNECTED},
        {"a read the device never answers, cancelled",
         [](sim::SimScanner& s) {
             s.injectFault({.op = sim::Operation::BulkIn, .fault = sim::Fault::Pending});
         },
         [](sim::SimScanner& s, UsbfsBridge&, HANDLE file) {
             ASSERT_TRUE(s.waitUntilHeld(1));
             EXPECT_TRUE(plat::CancelIo(file));
         },
         plat::ERROR_OPERATION_ABORTED},
        {"a read that times out, cancelled by its owner",
         [](sim::SimScanner& s) {
             s.injectFault({.op = sim::Operation::BulkIn, .fault = sim::Fault::TimeOut});
         },
         [](sim::SimScanner&, UsbfsBridge&, HANDLE file) { EXPECT_TRUE(plat::CancelIo(file)); },
         plat::ERROR_OPERATION_ABORTED},
        {"a stalled bulk-in",
         [](sim::SimScanner& s) {
             s.injectFault({.op = sim::Operation::BulkIn, .fault = sim::Fault::Stall});
         },
         nullptr, plat::ERROR_GEN_FAILURE},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::cout << "libusb fault row: " << row.name << "\n";
        scanner_->clearFaults();
        if (!scanner_->present()) scanner_->plug();
        Plug();
        HANDLE file = OpenDevice(bridge_->path());
        ASSERT_NE(file, plat::INVALID_HANDLE_VALUE) << plat::GetLastError();
        if (row.arm) row.arm(*scanner_);
        Overlapped ov;
        std::vector<BYTE> buffer(64);
        DWORD bytes = 0;
        BOOL ok = plat::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &bytes, &ov.block);
        ASSERT_FALSE(ok);
        ASSERT_EQ(plat::GetLastError(), plat::ERROR_IO_PENDING);
        if (row.strike) {
            // The URB waits at the scanner until the fault strikes.
            ASSERT_TRUE(bridge_->waitUntilInFlight(1));
            DWORD none = 0;
            EXPECT_FALSE(plat::GetOverlappedResult(file, &ov.block, &none, FALSE));
            EXPECT_EQ(plat::GetLastError(), plat::ERROR_IO_INCOMPLETE);
            row.strike(*scanner_, *bridge_, file);
        }
        ok = plat::GetOverlappedResult(file, &ov.block, &bytes, TRUE);
        EXPECT_FALSE(ok);
        EXPECT_EQ(plat::GetLastError(), row.error);

        if (!scanner_->present()) {
            // The node went with the scanner: the path is no device until it is plugged in again, and then
            // it opens anew under the same path (the port did not change).
            const std::u16string path = bridge_->path();
            EXPECT_EQ(OpenDevice(path), plat::INVALID_HANDLE_VALUE);
            EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
            EXPECT_TRUE(plat::CloseHandle(file));
            bridge_->plug();
            file = OpenDevice(path);
            ASSERT_NE(file, plat::INVALID_HANDLE_VALUE) << plat::GetLastError();
        } else if (row.error == plat::ERROR_GEN_FAILURE) {
            // The transport clears the halt and reads again.
            DWORD pipe = plat::PIPE_BULK_IN, returned = 0;
            EXPECT_TRUE(plat::DeviceIoControl(file, plat::IOCTL_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0,
                                              &returned, nullptr));
        }
        // The device is usable again: a queued byte string comes through whole.
        scanner_->queueStaleBytes({1, 2, 3, 4});
        ok = plat::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &bytes, nullptr);
        EXPECT_TRUE(ok) << plat::GetLastError();
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + bytes), (std::vector<BYTE>{1, 2, 3, 4}));
        EXPECT_TRUE(plat::CloseHandle(file));
        const std::vector<std::string> requests = bridge_->requests();
        const auto asked = [&](const char* name) {
            return std::find(requests.begin(), requests.end(), name) != requests.end();
        };
        if (row.error == plat::ERROR_OPERATION_ABORTED) {
            EXPECT_TRUE(asked("DISCARDURB"));
        }
        if (row.error == plat::ERROR_GEN_FAILURE) {
            EXPECT_TRUE(asked("CLEAR_HALT"));
        }
        bridge_.reset();
    }
}

}  // namespace
