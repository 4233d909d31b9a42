// The same whole jobs through the driver library's exports on both roads to the scanner: the simulator
// back end, and the libusb back end over an emulated usbfs with the same simulated scanner behind it.
// Open, lock, the job, close and a reopen; the bytes and documents delivered must be equal.
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/devices/device_enumerator.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "support/suite_types.h"
#include "tests/lld/core/document_fields.h"
#include "tests/lld/core/job_reader.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/usbfs_bridge.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::Element;
using kdx::testing::Value;

// The driver under test; its directory is also handed to the install tool as the source.
const std::filesystem::path kDriver = KDXJ_PATH;

const DriverLibrary& Driver() {
    // A function-local static is loaded on first use and kept for the whole run, so every test and
    // both roads call the same exports.
    static const DriverLibrary driver(plat::toUtf16(kDriver.native()));
    return driver;
}

// What a job delivered: every block's bytes and metadata document in order, or the step that failed.
struct Delivered {
    // Empty on success; otherwise the name of the first step that failed, such as Open, Lock,
    // Settings, Read or Close.
    std::string failed;
    std::vector<std::vector<BYTE>> blocks;
    std::vector<std::u16string> documents;
    // Counts blocks whose boundary is ZRNHAL_BOUNDARY_SIDE or higher; the duplex test expects 2
    // and the JPEG test 4.
    int sides = 0;
};

// One back end's scanner: the path the driver opens and the scanner behind it.
class Road {
  public:
    // Roads are used only through a reference, and the scanner behind each lives as long as the
    // road object, so a road must outlive the jobs run on it.
    virtual ~Road() = default;
    virtual const char* name() const = 0;
    virtual std::u16string path() const = 0;
};

class SimulatorRoad final : public Road {
  public:
    // Both roads take the same shared answer set, so what a test sets through answers_ reaches
    // whichever scanner is current.
    explicit SimulatorRoad(std::shared_ptr<sim::KdxCommandSet> answers) : sim_(sim::Identity{}, answers) {}
    const char* name() const override { return "simulator"; }
    std::u16string path() const override { return sim_.path(); }

  private:
    sim::InProcessScanner sim_;
};

class LibusbRoad final : public Road {
  public:
    explicit LibusbRoad(std::shared_ptr<sim::KdxCommandSet> answers)
        : scanner_(std::make_shared<sim::SimScanner>(sim::Identity{}, answers)), bridge_(scanner_) {}
    const char* name() const override { return "libusb"; }
    std::u16string path() const override { return bridge_.path(); }

  private:
    std::shared_ptr<sim::SimScanner> scanner_;
    kdx::testing::UsbfsBridge bridge_;
};

class BackEndJobTest : public testing::Test {
  protected:
    void SetUp() override {
        // prepare returns an empty string when usbfs emulation can run, else what is missing; the
        // test is then skipped rather than failed.
        const std::string missing = kdx::testing::UsbfsBridge::prepare();
        if (!missing.empty()) GTEST_SKIP() << "usbfs emulation skipped: " << missing;
        ASSERT_TRUE(Driver().Loaded()) << Driver().ErrorText();
    }

    // Installs the device of `road` and runs the job twice (the second run after a reopen).
    Delivered RunOn(Road& road, const std::u16string& settings) {
        // The device id parsed from the road's path gives both the listed back end and the
        // instance handed to the install tool.
        const auto id = plat::parseDeviceInterfacePath(road.path());
        const std::optional<plat::DeviceBackEnd> backEnd = plat::listedBackEnd(*id);
        std::cout << "back end " << road.name() << ": " << plat::toUtf8(road.path()) << " listed as "
                  << (!backEnd                                 ? "nothing"
                      : backEnd == plat::DeviceBackEnd::Libusb ? "libusb"
                                                               : "simulated")
                  << "\n";
        // The road named libusb must be listed as Libusb; any other road is expected to be listed
        // as Simulated.
        EXPECT_EQ(backEnd, std::string(road.name()) == "libusb" ? plat::DeviceBackEnd::Libusb
                                                                : plat::DeviceBackEnd::Simulated);
        std::ostringstream out, err;
        const std::vector<std::string> args{"--instance", plat::toUtf8(id->instance), "--from",
                                            kDriver.parent_path().string()};
        // Installs the driver for this device instance from the driver's directory before any job
        // opens it.
        EXPECT_EQ(runKdxInstall(args, out, err), 0) << err.str();
        // A manual-reset event, created signalled under the device's presence name and held open
        // for both jobs; the handle closes when RunOn returns.
        plat::UniqueHandle present(
            plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(road.path())->c_str()));
        // The second job opens the scanner again after the first job closed it, so equal failures
        // and blocks show that a reopen delivers what the first open did.
        Delivered first = RunJob(road.path(), settings);
        Delivered again = RunJob(road.path(), settings);
        EXPECT_EQ(again.failed, first.failed) << road.name();
        EXPECT_TRUE(again.blocks == first.blocks) << road.name() << ": the reopened job delivered otherwise";
        return first;
    }

    Delivered RunJob(const std::u16string& path, const std::u16string& settings) {
        // Reloads the simulated paper before each job, so both runs and both roads start from the
        // same stack.
        answers_->paper([](sim::PaperStack& stack) {
            stack.clear();
            stack.load(sim::Feed::Adf, true, 2);
        });
        Delivered job;
        void* handle = nullptr;
        // On input this is the room for the returned handle; Open writes the scanner handle into
        // it.
        std::size_t size = sizeof handle;
        if (Control(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, 0, &handle, &size)) {
            job.failed = "Open";
            return job;
        }
        DWORD timeout = 0;
        // Lock, settings and read run in order and stop at the first failure, but Close is still
        // attempted once Open succeeded. A Close failure is recorded only when nothing failed
        // earlier.
        if (Control(handle, ZRNLLD_CMD_LOCK_SCANNER, nullptr, &timeout, sizeof timeout, nullptr, nullptr))
            job.failed = "Lock";
        else if (Control(handle, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, 0, nullptr, nullptr))
            job.failed = "Settings";
        else
            ReadJob(handle, job);
        if (Control(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr) &&
            job.failed.empty())
            job.failed = "Close";
        return job;
    }

    // 0 when the call succeeded, else 1.
    int Control(void* handle, DWORD word, const char16_t* text, void* in, std::size_t inSize, void* out,
                std::size_t* outSize) {
        plat::Bstr result, document;
        // The document out-parameter is passed only when the command word carries
        // ZRNLLD_CMD_FLAG_XML_OUT. The export's nonzero success answer is turned into 0, so
        // callers test for failure with a plain if.
        return Driver().Control()(handle, word, text,
                                  (word & ZRNLLD_CMD_FLAG_XML_OUT) ? document.out() : nullptr, in, inSize,
                                  out, outSize, result.out())
                   ? 0
                   : 1;
    }

    static void ReadJob(void* handle, Delivered& job) {
        const bool ended =
            kdx::testing::ReadWholeJob(Driver().Read(), handle, [&](const kdx::testing::ReadAnswer& a) {
                if (!a.ok) {
                    // A failed answer is named by the ErrorCode element of its metadata document,
                    // and its bytes are not kept.
                    job.failed = "Read " + plat::toUtf8(Element(a.document, u"ErrorCode"));
                    return;
                }
                job.blocks.emplace_back(a.bytes.begin(), a.bytes.end());
                job.documents.push_back(a.document);
                if (a.boundary >= ZRNHAL_BOUNDARY_SIDE) ++job.sides;
            });
        // A job that never ended overwrites any earlier read failure text.
        if (!ended) job.failed = "Read: no end";
    }

    // The job on the simulator back end, then on libusb, with the same answers behind both.
    void ExpectSameOnBothBackEnds(const std::u16string& settings, int sides) {
        Delivered simulated, overUsb;
        {
            SimulatorRoad road(answers_);
            simulated = RunOn(road, settings);
        }
        {
            LibusbRoad road(answers_);
            overUsb = RunOn(road, settings);
        }
        // The simulator run is the reference: it must succeed with the expected side count, and
        // the libusb run must then match it block for block and document for document.
        EXPECT_EQ(simulated.failed, "");
        EXPECT_EQ(simulated.sides, sides);
        EXPECT_EQ(overUsb.failed, simulated.failed);
        EXPECT_EQ(overUsb.sides, simulated.sides);
        EXPECT_TRUE(overUsb.blocks == simulated.blocks) << "the libusb back end delivered other bytes";
        EXPECT_TRUE(overUsb.documents == simulated.documents)
            << "the libusb back end delivered other documents";
    }

    kdx::testing::TempPrefix prefix_;
    std::shared_ptr<sim::KdxCommandSet> answers_ = std::make_shared<sim::KdxCommandSet>();
};

TEST_F(BackEndJobTest, ADuplexColourJobDeliversTheSameOnBothBackEnds) {
    ExpectSameOnBothBackEnds(
        ScanSettingsDocument({.source = "adf", .mode = "color", .resolution = 200, .duplex = true}), 2);
}

// The same duplex colour job with JPEG output expects 4 side boundaries instead of 2.
TEST_F(BackEndJobTest, AJpegJobDeliversTheSameOnBothBackEnds) {
    ExpectSameOnBothBackEnds(
        ScanSettingsDocument(
            {.source = "adf", .mode = "color", .resolution = 200, .duplex = true, .jpeg = true}),
        4);
}

}  // namespace
