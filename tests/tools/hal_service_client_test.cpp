// The installed service under kdx-scmd, the real driver and kdx-simd: clients in other processes connect
// through the service class, its control codes reach the scanner, and the device's lock passes between them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/hal_read_client.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/read_file.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-diag/diag_command.h"
#include "tools/kdx-emitter/log_record.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::hresultHex;
constexpr const char* kClientRole = "hal-service-client";

std::u16string stepEventName(const std::string& client) {
    return plat::toUtf16("KdxHalServiceClientStep-" + client);
}

// What a control case sends in pvBufIn.
enum class BufIn { None, Ui4, FirmwareImage, LcdFrame };

struct ControlCase {
    const char* name;
    plat::LONG code;
    const char16_t* in;  // strXMLIn; null: none
    BufIn bufIn;
    plat::ULONG value;   // the VT_UI4 value
    bool dwordOut;       // pvBufOut a VT_UI4 for the answer
    bool whole;          // the answer is all of it; else S_OK and a document holding it
    const char* answer;  // "<hr> <out document>[ vt=<vt> value=<n>]", line breaks as \\n
};

// The codes as a client sends them, in order, and the simulated scanner's answers: 8 takes an accepted and a
// clamped sleep time (the driver answers the clamp with its value-adjusted failure, 12 here), which 7 then
// reports; 19 resets the pad counter, which 4 then reports.
const ControlCase kControlCases[] = {
    {"scanners", ZRNHAL_CC_GET_SCANNERS, nullptr, BufIn::None, 0, false, true,
     "0x00000000 <DeviceList ScannerModel=\"KDX\">\\r\\n\t<DeviceID "
     "ID=\"0\"><![CDATA[\\\\?\\usb#vid_e9d2&pid_04e1#sim&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}]]></"
     "DeviceID>\\r\\n</DeviceList>"},
    {"info", ZRNHAL_CC_INFO, nullptr, BufIn::None, 0, false, true,
     "0x00000000 <ZRNScanner>\\r\\n\t<ProductName><![CDATA[Telqa "
     "Orvandel]]></ProductName>\\r\\n\t<VendorName><![CDATA[Telqa "
     "Incorporated]]></VendorName>\\r\\n\t<ModelID><![CDATA[04E1]]></"
     "ModelID>\\r\\n\t<VendorID><![CDATA[E9D2]]></VendorID>\\r\\n\t<ScannerModel><![CDATA[KDX]]></"
     "ScannerModel>\\r\\n\t<SerialNumber><![CDATA[KDX1A0012345]]></"
     "SerialNumber>\\r\\n\t<FirmwareVersion><![CDATA[1.07]]></"
     "FirmwareVersion>\\r\\n\t<DriverVersion><![CDATA[1, 0, 0, "
     "1]]></DriverVersion>\\r\\n\t<TWAINDSVersion><![CDATA[X, X, X, "
     "X]]></TWAINDSVersion>\\r\\n\t<DateOfManufacture><![CDATA[2011 03 "
     "14]]></DateOfManufacture>\\r\\n\t<DateOfFirstScan><![CDATA[2011 04 "
     "02]]></DateOfFirstScan>\\r\\n\t<PowerSaveTimeout>15</PowerSaveTimeout>\\r\\n\t<PowerOffTimeout>240</"
     "PowerOffTimeout>\\r\\n\t<PadScanCount>1234</PadScanCount>\\r\\n\t<RollerScanCount>61234</"
     "RollerScanCount>\\r\\n\t<ADFCount>61110</ADFCount>\\r\\n\t<ADFSimplexCount>56789</"
     "ADFSimplexCount>\\r\\n\t<ADFDuplexCount>4321</ADFDuplexCount>\\r\\n\t<ADFMultifeedCount>17</"
     "ADFMultifeedCount>\\r\\n\t<ADFJamCount>9</ADFJamCount>\\r\\n\t<FlatbedScanCount>0</"
     "FlatbedScanCount><ClearRollerScanCount>61110</ClearRollerScanCount>\\r\\n\t<CanUpdateFirmware>0</"
     "CanUpdateFirmware>\\r\\n\t<DefaultFirmwareVersion>0.12</DefaultFirmwareVersion>\\r\\n</"
     "ZRNScanner>\\r\\n"},
    {"supported", ZRNHAL_CC_GET_SUPPORTED, nullptr, BufIn::None, 0, false, false,
     "<SleepTimeout><Range><Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" "
     "Default=\"15\">15</Value></Range></SleepTimeout>"},
    {"current", ZRNHAL_CC_GET_CURRENT, nullptr, BufIn::None, 0, false, false,
     "<SleepTimeout><Range><Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" "
     "Default=\"15\">15</Value></Range></SleepTimeout>"},
    {"set accepted", ZRNHAL_CC_SET_CURRENT,
     u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>45</Value></Range></SleepTimeout>"
     u"</HardwareSettings></Scanner>",
     BufIn::None, 0, false, true, "0x00000000 "},
    {"current accepted", ZRNHAL_CC_GET_CURRENT, nullptr, BufIn::None, 0, false, false,
     "<SleepTimeout><Range><Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" "
     "Default=\"15\">45</Value></Range></SleepTimeout>"},
    {"set clamped", ZRNHAL_CC_SET_CURRENT,
     u"<Scanner><HardwareSettings><SleepTimeout><Range><Value>100000</Value></Range></SleepTimeout>"
     u"</HardwareSettings></Scanner>",
     BufIn::None, 0, false, true, "0x0000000C "},
    {"current clamped", ZRNHAL_CC_GET_CURRENT, nullptr, BufIn::None, 0, false, false,
     "<SleepTimeout><Range><Value Minimum=\"1\" Maximum=\"240\" Step=\"1\" "
     "Default=\"15\">240</Value></Range></SleepTimeout>"},
    {"firmware version", ZRNHAL_CC_GET_FIRMWARE_VERSION, nullptr, BufIn::None, 0, false, true,
     "0x00000000 1.07"},
    // The scanner flashes an image only when the trailer the driver sends after it matches it.
    {"firmware", ZRNHAL_CC_WRITE_FIRMWARE, u"<Firmware><Master Size=\"33\" Offset=\"0\"/></Firmware>",
     BufIn::FirmwareImage, 0, false, true, "0x00000000 "},
    {"eject", ZRNHAL_CC_EXEC_CONTROL, u"//Item[@ID=\"Eject1\"]", BufIn::Ui4, 0, false, true, "0x00000000 "},
    {"counter", ZRNHAL_CC_RESET_SCANNER_COUNTER, u"/ZRNScanner/PadScanCount", BufIn::Ui4, 0, false, true,
     "0x00000000 "},
    {"counter reset", ZRNHAL_CC_INFO, nullptr, BufIn::None, 0, false, false,
     "\\r\\n\t<PadScanCount>0</PadScanCount>\\r\\n"},
    {"lcd", ZRNHAL_CC_WRITE_TO_LCD, u"F3N1", BufIn::LcdFrame, 0, false, true, "0x00000000 "},
    {"button", ZRNHAL_CC_POLL_BUTTON, u"/Scanner/Buttons/List/Item[@ID=\"Button2\"]", BufIn::None, 0, true,
     true, "0x00000000  vt=19 value=0"},
    {"buttons", ZRNHAL_CC_POLL_BUTTONS, nullptr, BufIn::None, 0, false, true,
     "0x00000000 <Buttons>\\r\\n</Buttons>"},
    {"page number", ZRNHAL_CC_SET_PAGE_NUMBER, nullptr, BufIn::Ui4, 7, false, true, "0x00000000 "},
};

// Line breaks kept on one line.
std::string oneLine(std::string text) {
    for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string::npos; at += 2)
        text.replace(at, 1, text[at] == '\r' ? "\\r" : "\\n");
    return text;
}

// Sends one control case and describes the answer as ControlCase::answer has it.
std::string sendControlCase(plat::IZRNHAL& hal, const ControlCase& c) {
    plat::Bstr in = c.in ? plat::Bstr(c.in) : plat::Bstr(), out;
    plat::VARIANT bufIn{}, bufOut{};
    std::vector<plat::BYTE> bytes;
    if (c.dwordOut) bufOut.vt = plat::VT_UI4;
    if (c.bufIn == BufIn::Ui4) {
        bufIn.vt = plat::VT_UI4;
        bufIn.ulVal = c.value;
    } else if (c.bufIn != BufIn::None) {
        // The firmware image as the scanner takes it: its 8-byte ID, then what it is.
        bytes.assign(c.bufIn == BufIn::FirmwareImage ? 33 : 1086, 0x5A);
        if (c.bufIn == BufIn::FirmwareImage) {
            const plat::BYTE id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            std::memcpy(bytes.data(), id, sizeof id);
            std::memcpy(bytes.data() + 8, "master firmware", 15);
        }
        plat::SAFEARRAYBOUND bound{static_cast<plat::ULONG>(bytes.size()), 0};
        bufIn.vt = plat::VT_ARRAY | plat::VT_UI1;
        bufIn.parray = plat::SafeArrayCreate(plat::VT_UI1, 1, &bound);
        std::memcpy(bufIn.parray->pvData, bytes.data(), bytes.size());
    }
    const plat::HRESULT hr = hal.Control(c.code, in.get(), out.out(), &bufIn, &bufOut);
    std::string answer = hresultHex(hr) + " " + oneLine(plat::toUtf8(out.view()));
    if (c.dwordOut) answer += " vt=" + std::to_string(bufOut.vt) + " value=" + std::to_string(bufOut.ulVal);
    plat::VariantClear(&bufIn);
    plat::VariantClear(&bufOut);
    return answer;
}

// A client of class 0: connects, says "connected <hr>", then runs its steps, each once the parent sets its
// step event, and tells "<step> <hr>" after it: "35" (its own process id), "14", "15", "lock:<ms>" and
// "unlock"; "35=<pid>" and "lock:<ms>=<pid>" claim another process id; "case:<i>" sends kControlCases[i]
// and tells its answer. A step "locking" only tells the
// parent it is about to lock, before the next step's wait.
int clientMain(const std::vector<std::string>& args) {
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    const std::string name = args.at(0);
    plat::UniqueHandle step(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
    plat::ComPtr<plat::IZRNHAL> hal;
    if (plat::FAILED(kdx::testing::connectHalClient(hal))) return 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        plat::WaitForSingleObject(step.get(), plat::INFINITE);
        const std::string& s = args[i];
        const std::size_t claim = s.find('=');
        const auto pid = static_cast<plat::DWORD>(
            claim == std::string::npos ? plat::GetCurrentProcessId() : std::stoul(s.substr(claim + 1)));
        plat::HRESULT hr = plat::E_FAIL;
        plat::LONG status = 0;
        plat::Bstr out;
        plat::VARIANT in{}, bufOut{};
        if (s.starts_with("35")) {
            in.vt = plat::VT_UI4;
            in.ulVal = pid;
            hr = hal->Control(ZRNHAL_CC_SET_PROCESS_ID, nullptr, out.out(), &in, &bufOut);
        } else if (s == "14" || s == "15") {
            hr = hal->Control(std::stol(s), nullptr, out.out(), &in, &bufOut);
        } else if (s.starts_with("lock:")) {
            kdx::testing::tellParent("locking");
            hr = hal->LockScanner(static_cast<plat::LONG>(pid), &status,
                                  static_cast<plat::DWORD>(std::stoul(s.substr(5))));
        } else if (s == "unlock") {
            hr = hal->UnlockScanner(&status);
        } else if (s.starts_with("case:")) {
            kdx::testing::tellParent(sendControlCase(*hal.get(), kControlCases[std::stoul(s.substr(5))]));
            continue;
        }
        kdx::testing::tellParent(s + " " + hresultHex(hr));
    }
    return 0;
}

const bool kRegistered = kdx::testing::registerChild(kClientRole, &clientMain);
const bool kGone =
    kdx::testing::registerChild("hal-service-gone", [](const std::vector<std::string>&) { return 0; });

// A lock that is to succeed waits up to 5 s for the scanner: the service's own scanner holds the device
// for a moment whenever its button thread polls.
class HalServiceClientTest : public kdx::testing::InstalledServiceFixture {
  protected:
    void SetUp() override {
        InstalledServiceFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(beforeStart());
        ASSERT_NO_FATAL_FAILURE(startManager());
    }
    void TearDown() override {
        clients_.clear();
        InstalledServiceFixture::TearDown();
    }
    // What a test sets up before the service starts.
    virtual void beforeStart() {}
    ChildProcess& client(const std::string& name, std::vector<std::string> steps) {
        steps.insert(steps.begin(), name);
        clients_.push_back(std::make_unique<ChildProcess>(kClientRole, steps));
        return *clients_.back();
    }
    // Lets the client run its next step.
    static void step(const std::string& name) {
        plat::UniqueHandle event(
            plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
        plat::SetEvent(event.get());
    }
    static std::string next(ChildProcess& c, const std::string& name) {
        step(name);
        return c.readLine();
    }
    // Clients "first" and "second" connect and send 35 at the same time, then 14 at the same time, then the
    // first locks;
    // their further steps follow.
    std::pair<ChildProcess&, ChildProcess&> connectTwoAndLockFirst(
        const std::vector<std::string>& firstLater, const std::vector<std::string>& secondLater) {
        std::vector<std::string> firstSteps{"35", "14", "lock:5000"}, secondSteps{"35", "14"};
        firstSteps.insert(firstSteps.end(), firstLater.begin(), firstLater.end());
        secondSteps.insert(secondSteps.end(), secondLater.begin(), secondLater.end());
        // One after the other: each connect is answered before the next client starts.
        ChildProcess& first = client("first", firstSteps);
        EXPECT_EQ(first.readLine(), "connected 0x00000000");
        ChildProcess& second = client("second", secondSteps);
        EXPECT_EQ(second.readLine(), "connected 0x00000000");
        step("first");
        step("second");
        EXPECT_EQ(first.readLine(), "35 0x00000000");
        EXPECT_EQ(second.readLine(), "35 0x00000000");
        // Both connect at once: the later connect waits for the earlier one's open to return rather than
        // nesting into its pumping wait for the device.
        step("first");
        step("second");
        EXPECT_EQ(first.readLine(), "14 0x00000000");
        EXPECT_EQ(second.readLine(), "14 0x00000000");
        EXPECT_EQ(next(first, "first"), "locking");
        EXPECT_EQ(first.readLine(), "lock:5000 0x00000000");
        return {first, second};
    }

    std::vector<std::unique_ptr<ChildProcess>> clients_;
};

TEST_F(HalServiceClientTest, ASecondClientIsBusyAfterItsTimeOutWhileTheFirstHoldsTheLock) {
    auto [first, second] = connectTwoAndLockFirst({"unlock"}, {"lock:700", "lock:10000"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(next(second, "second"), "locking");
    EXPECT_EQ(second.readLine(), "lock:700 0x000000AA");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));

    // Within its time-out: the first gives the lock back while the second waits for it.
    EXPECT_EQ(next(second, "second"), "locking");
    EXPECT_EQ(next(first, "first"), "unlock 0x00000000");
    EXPECT_EQ(second.readLine(), "lock:10000 0x00000000");
}

TEST_F(HalServiceClientTest, AKilledClientsScannerGoesAndGivesTheDeviceToTheOther) {
    auto [first, second] = connectTwoAndLockFirst({}, {"lock:10000"});
    first.kill();
    EXPECT_EQ(next(second, "second"), "locking");
    EXPECT_EQ(second.readLine(), "lock:10000 0x00000000");
}

// The service's warnings are written to the log once the emitter is installed and the level set before it
// starts.
class HalServiceClientLogTest : public HalServiceClientTest {
  protected:
    void beforeStart() override {
        const std::string emitters = std::filesystem::path(KDX_EMITTER).parent_path().string();
        ASSERT_EQ(kdx::testing::runTool(runKdxDiag, {"emitter", "--install", "--from", emitters}).code, 0);
        ASSERT_EQ(
            kdx::testing::runTool(runKdxDiag, {"level", "KDXHAL", "CZRNHALScannerBase Interface", "warning"})
                .code,
            0);
    }
};

TEST_F(HalServiceClientLogTest, AClientClaimingAnotherPidIsRecordedWithItsOwnAndKeepsItsLock) {
    // The claim names a process that has ended: recorded with it, the first's scanner would be an orphan
    // to the sweep before the second's lock, and the second would get the device.
    ChildProcess gone("hal-service-gone", {});
    ASSERT_EQ(gone.wait(), 0);
    const std::string claimed = std::to_string(gone.pid());
    ChildProcess& first = client("first", {"35=" + claimed, "14", "lock:5000=" + claimed, "unlock"});
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    ChildProcess& second = client("second", {"35", "14", "lock:700"});
    ASSERT_EQ(second.readLine(), "connected 0x00000000");
    EXPECT_EQ(next(first, "first"), "35=" + claimed + " 0x00000000");
    EXPECT_EQ(next(second, "second"), "35 0x00000000");
    EXPECT_EQ(next(first, "first"), "14 0x00000000");
    EXPECT_EQ(next(second, "second"), "14 0x00000000");
    EXPECT_EQ(next(first, "first"), "locking");
    EXPECT_EQ(first.readLine(), "lock:5000=" + claimed + " 0x00000000");
    EXPECT_EQ(next(second, "second"), "locking");
    EXPECT_EQ(second.readLine(), "lock:700 0x000000AA");
    EXPECT_EQ(next(first, "first"), "unlock 0x00000000");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    // The service's queued lines are written by the time it has stopped.
    ASSERT_TRUE(stopService());
    std::vector<std::u16string> warnings;
    for (const kdx::diag::LogRecord& r :
         kdx::diag::ParseLogRecords(kdx::testing::readFile(*plat::nativePath(kdx::diag::kLogFile))))
        if (r.feature == u"KDXHAL.CZRNHALScannerBase Interface" && r.level == 2) warnings.push_back(r.text);
    const std::u16string replaced = plat::toUtf16("Caller process id " + std::to_string(first.pid()) +
                                                  " replaces the claimed " + claimed);
    EXPECT_EQ(warnings, (std::vector<std::u16string>{replaced, replaced}));
}

TEST_F(HalServiceClientTest, ControlCodesReachTheScannerAndAnswerItsDocuments) {
    std::vector<std::string> steps{"35", "14", "lock:5000"};
    for (std::size_t i = 0; i < std::size(kControlCases); ++i)
        steps.push_back("case:" + std::to_string(i));
    steps.push_back("unlock");
    ChildProcess& first = client("first", steps);
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    EXPECT_EQ(next(first, "first"), "35 0x00000000");
    EXPECT_EQ(next(first, "first"), "14 0x00000000");
    EXPECT_EQ(next(first, "first"), "locking");
    EXPECT_EQ(first.readLine(), "lock:5000 0x00000000");
    // A setting from another process while the first holds the scanner: busy.
    ChildProcess& other = client("other", {"35", "14", "case:4"});
    ASSERT_EQ(other.readLine(), "connected 0x00000000");
    EXPECT_EQ(next(other, "other"), "35 0x00000000");
    EXPECT_EQ(next(other, "other"), "14 0x00000000");
    EXPECT_EQ(next(other, "other"), "0x000000AA ");
    for (const ControlCase& c : kControlCases) {
        SCOPED_TRACE(c.name);
        const std::string got = next(first, "first");
        if (c.whole) {
            EXPECT_EQ(got, c.answer);
        } else {
            EXPECT_TRUE(got.starts_with("0x00000000 <")) << got.substr(0, 40);
            EXPECT_NE(got.find(c.answer), std::string::npos) << c.answer;
        }
    }
    EXPECT_EQ(next(first, "first"), "unlock 0x00000000");
}

TEST_F(HalServiceClientTest, ConnectingTwiceKeepsOneConnectionThatOneCloseEnds) {
    ChildProcess& first = client("first", {"35", "14", "14", "lock:5000", "unlock", "15", "lock:0"});
    ASSERT_EQ(first.readLine(), "connected 0x00000000");
    for (const char* s : {"35", "14", "14"})
        EXPECT_EQ(next(first, "first"), std::string(s) + " 0x00000000");
    EXPECT_EQ(next(first, "first"), "locking");
    EXPECT_EQ(first.readLine(), "lock:5000 0x00000000");
    EXPECT_EQ(next(first, "first"), "unlock 0x00000000");
    EXPECT_EQ(next(first, "first"), "15 0x00000000");
    // No connection is left after the one close: the lock has no device to lock.
    EXPECT_EQ(next(first, "first"), "locking");
    EXPECT_EQ(first.readLine(), "lock:0 0x80004005");
}

}  // namespace
