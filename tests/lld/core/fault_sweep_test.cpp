// One transport fault swept over every transfer of a whole scan job: a duplex colour job of two sheets
// through the driver library's exports against the simulated scanner, with the fault at the first
// transfer, then the second, and so on until a run ends without the fault firing. Every run must end in
// a result code of the driver's or the device's, never succeed with less than the whole image, and leave
// the device lockable by a new open (or, after a disconnect, gone until it is plugged in again).
#include <gtest/gtest.h>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/protocol/rudizor_error_text.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "support/suite_types.h"
#include "tests/lld/core/document_fields.h"
#include "tests/lld/core/job_reader.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

const std::filesystem::path kDriver = KDXJ_PATH;
using kdx::testing::Element;
using kdx::testing::Value;

// The driver library, loaded for the rest of the process as the service loads it.
const DriverLibrary& Driver() {
    static const DriverLibrary driver(plat::toUtf16(kDriver.native()));
    return driver;
}

// A failed call's code, from the result document every export call leaves; 0 after success.
DWORD ResultCode(BOOL succeeded, const plat::Bstr& result) {
    if (succeeded) return 0;
    return result.get() ? static_cast<DWORD>(Value(result.view(), u"ErrorCode")) : 0xFFFFFFFF;
}

// The result codes a call may answer: the driver's own, and the device's numbers the driver has a text
// for. Anything else is a code nobody documents.
bool Documented(DWORD code) {
    if (code >= ZRNLLD_ERR_CANNOT_CONNECT && code <= ZRNLLD_ERR_VALUE_ADJUSTED) return true;
    return code != 0 && code < ZRNLLD_ERR_CANNOT_CONNECT &&
           RudizorErrorText(static_cast<int>(code)) != u"Unknown Error Code";
}

// The image bytes of every side, by page and side name.
using Sides = std::map<std::pair<long, std::u16string>, std::vector<BYTE>>;

// How a run ended: the step that failed (or "Job" when the job ran to its end), its code and text.
struct Outcome {
    std::string step = "Job";
    DWORD code = 0;
    std::u16string description;
    Sides sides;
    bool sidesMatchMetadata = true;
};

// A duplex colour job of the ADF at its lowest resolution, on a small frame, so that a run takes few
// transfers.
std::u16string JobSettings() {
    std::u16string doc =
        ScanSettingsDocument({.source = "adf", .mode = "color", .resolution = 200, .duplex = true});
    constexpr std::u16string_view kAfter = u"</Resolutions>";
    const std::u16string frame =
        u"<Frame><Top>0</Top><Left>0</Left><Width>2250</Width><Length>2000</Length></Frame>";
    for (auto at = doc.find(kAfter); at != std::u16string::npos; at = doc.find(kAfter, at))
        doc.insert(at += kAfter.size(), frame);
    return doc;
}

class FaultSweepTest : public testing::Test {
  protected:
    FaultSweepTest() : answers_(std::make_shared<sim::KdxCommandSet>()), sim_(sim::Identity{}, answers_) {
        const auto id = plat::parseDeviceInterfacePath(sim_.path());
        std::ostringstream out, err;
        const std::vector<std::string> args{"--instance", plat::toUtf8(id->instance), "--from",
                                            kDriver.parent_path().string()};
        EXPECT_EQ(runKdxInstall(args, out, err), 0) << err.str();
        // The service says the device is there; the exports refuse an open without it.
        present_.reset(plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(sim_.path())->c_str()));
    }

    void SetUp() override {
        ASSERT_TRUE(Driver().Loaded()) << Driver().ErrorText();
        ArmIdleReads();
    }

    // A read with nothing due ends at once with a time-out, as it would when the driver's time-out ran
    // out: the drain of every open then ends without a wait, and so does any read the driver makes
    // with nothing due. Its one rule comes first, so those reads are never fault points of the sweep.
    void ArmIdleReads() {
        sim_.scanner().clearFaults();
        sim_.scanner().injectFault({.op = sim::Operation::BulkIn,
                                    .phase = sim::Phase::Idle,
                                    .fault = sim::Fault::TimeOut,
                                    .times = sim::kAlways});
    }

    // A device word through Control; the code, with the result's description in `description`.
    DWORD Control(void* handle, DWORD word, const char16_t* text, void* in, std::size_t inSize, void* out,
                  std::size_t* outSize, std::u16string* description = nullptr) {
        plat::Bstr result, document;
        const BOOL ok = Driver().Control()(handle, word, text,
                                           (word & ZRNLLD_CMD_FLAG_XML_OUT) ? document.out() : nullptr, in,
                                           inSize, out, outSize, result.out());
        if (description) *description = result.get() ? Element(result.view(), u"Description") : u"(none)";
        return ResultCode(ok, result);
    }

    DWORD Open(void*& handle, std::u16string* description = nullptr) {
        handle = nullptr;
        std::size_t size = sizeof handle;
        return Control(nullptr, ZRNLLD_CMD_OPEN_SCANNER, sim_.path().c_str(), nullptr, 0, &handle, &size,
                       description);
    }
    DWORD Lock(void* handle, std::u16string* description = nullptr) {
        DWORD timeout = 0;
        return Control(handle, ZRNLLD_CMD_LOCK_SCANNER, nullptr, &timeout, sizeof timeout, nullptr, nullptr,
                       description);
    }
    DWORD Close(void* handle, std::u16string* description = nullptr) {
        return Control(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, 0, nullptr, nullptr, description);
    }

    // One job from a fresh open to its close, stopping at the first step that fails.
    Outcome RunJob() {
        answers_->paper([](sim::PaperStack& stack) {
            stack.clear();
            stack.load(sim::Feed::Adf, true, 2);
        });
        Outcome outcome;
        void* handle = nullptr;
        const auto failed = [&](const char* step, DWORD code) {
            if (code == 0) return false;
            outcome.step = step;
            outcome.code = code;
            return true;
        };
        if (failed("Open", Open(handle, &outcome.description))) return outcome;
        const std::u16string settings = JobSettings();
        if (!failed("Lock", Lock(handle, &outcome.description)) &&
            !failed("Settings", Control(handle, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, 0, nullptr,
                                        nullptr, &outcome.description)))
            ReadJob(handle, outcome);
        std::u16string closeText;
        const DWORD closed = Close(handle, &closeText);
        if (outcome.step == "Job" && failed("Close", closed)) outcome.description = closeText;
        return outcome;
    }

    // Reads until the job's boundary or the first failure.
    void ReadJob(void* handle, Outcome& outcome) {
        std::size_t sideBytes = 0;
        const bool ended =
            kdx::testing::ReadWholeJob(Driver().Read(), handle, [&](const kdx::testing::ReadAnswer& a) {
                if (!a.ok) {
                    outcome.step = "Read";
                    outcome.code = static_cast<DWORD>(Value(a.document, u"ErrorCode"));
                    outcome.description = Element(a.document, u"Description");
                    return;
                }
                std::vector<BYTE>& side =
                    outcome.sides[{Value(a.document, u"Page"), Element(a.document, u"Side")}];
                side.insert(side.end(), a.bytes.begin(), a.bytes.end());
                sideBytes += a.bytes.size();
                if (a.boundary >= ZRNHAL_BOUNDARY_SIDE) {
                    if (static_cast<long>(sideBytes) !=
                        Value(a.document, u"BytesPerLine") * Value(a.document, u"Length"))
                        outcome.sidesMatchMetadata = false;
                    sideBytes = 0;
                }
            });
        if (!ended) {
            outcome.step = "Read";
            outcome.code = 0xFFFFFFFF;  // never reached the job's end
        }
    }

    // The device takes a new open and lock, or, unplugged, refuses the open until it is plugged in.
    void ExpectLockableAgain() {
        void* handle = nullptr;
        if (!sim_.scanner().present()) {
            EXPECT_EQ(Open(handle), ZRNLLD_ERR_CANNOT_CONNECT);
            EXPECT_EQ(handle, nullptr);
            sim_.scanner().plug();
        }
        ASSERT_EQ(Open(handle), 0u);
        EXPECT_EQ(Lock(handle), 0u);
        EXPECT_EQ(Close(handle), 0u);
        EXPECT_EQ(sim_.scanner().openSessions(), 0u);
    }

    kdx::testing::TempPrefix prefix_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    sim::InProcessScanner sim_;
    plat::UniqueHandle present_;
};

std::string Hex(DWORD code) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << code;
    return out.str();
}

struct FaultKind {
    const char* name;
    sim::FaultRule rule;  // its skip is set to the transfers let pass
    const char* counted;  // what the fault's index counts
};

void PrintTo(const FaultKind& kind, std::ostream* out) {
    *out << kind.name;
}

// A time-out, a stall and a disconnect may strike any transfer of the job; a short read, any read.
const FaultKind kKinds[] = {
    {"time-out", {.op = sim::Operation::Any, .fault = sim::Fault::TimeOut}, "transfer"},
    {"stall", {.op = sim::Operation::Any, .fault = sim::Fault::Stall}, "transfer"},
    {"short read", {.op = sim::Operation::BulkIn, .fault = sim::Fault::ShortRead, .bytes = 1}, "read"},
    {"disconnect", {.op = sim::Operation::Any, .fault = sim::Fault::Disconnect}, "transfer"},
};

// The runs' results as ranges of fault points with the same ending: "transfers 12-28: Open 0x8001".
class ResultRanges {
  public:
    void add(std::uint32_t point, const std::string& result) {
        if (result != last_) {
            flush();
            first_ = point;
            last_ = result;
        }
        end_ = point;
    }
    std::string text(const char* counted) {
        flush();
        std::string out;
        for (const auto& [first, end, result] : ranges_)
            out += std::string("  ") + counted + "s " + std::to_string(first) + "-" + std::to_string(end) +
                   ": " + result + "\n";
        return out;
    }

  private:
    void flush() {
        if (!last_.empty()) ranges_.emplace_back(first_, end_, last_);
        last_.clear();
    }
    std::uint32_t first_ = 0, end_ = 0;
    std::string last_;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> ranges_;
};

class FaultSweep : public FaultSweepTest, public testing::WithParamInterface<FaultKind> {};

TEST_P(FaultSweep, EveryFaultPointOfAJobEndsInADocumentedCodeAndLeavesTheDeviceLockable) {
    const FaultKind& kind = GetParam();
    const Outcome clean = RunJob();
    ASSERT_EQ(clean.step, "Job") << Hex(clean.code) << " " << plat::toUtf8(clean.description);
    // The factory's block transfer: both sides of a sheet in one image.
    ASSERT_EQ(clean.sides.size(), 2u);
    ASSERT_TRUE(clean.sidesMatchMetadata);

    ResultRanges results;
    std::uint32_t point = 1;
    for (;; ++point) {
        SCOPED_TRACE(testing::Message() << kind.name << " at " << kind.counted << " " << point);
        sim::FaultRule rule = kind.rule;
        rule.skip = point - 1;
        sim_.scanner().injectFault(rule);
        const Outcome run = RunJob();
        const bool fired = sim_.scanner().pendingFaults() == 1;  // only the idle reads' rule is left
        ArmIdleReads();
        if (!fired) {
            EXPECT_EQ(run.step, "Job") << Hex(run.code) << " " << plat::toUtf8(run.description);
            break;
        }
        results.add(point, run.step + " " + Hex(run.code));
        if (run.step == "Job") {
            EXPECT_TRUE(run.sidesMatchMetadata);
            EXPECT_TRUE(run.sides == clean.sides) << "a job that succeeded delivered another image";
        } else {
            EXPECT_TRUE(Documented(run.code)) << run.step << " " << Hex(run.code);
        }
        ExpectLockableAgain();
        if (HasFatalFailure()) return;
    }
    const std::uint32_t points = point - 1;
    RecordProperty("fault_points", static_cast<int>(points));
    std::cout << "fault sweep, " << kind.name << ": " << points << " fault points\n"
              << results.text(kind.counted) << std::flush;
}

INSTANTIATE_TEST_SUITE_P(TransportFaults, FaultSweep, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<FaultKind>& info) {
                             std::string name = info.param.name;
                             std::erase_if(name, [](char c) { return c == ' ' || c == '-'; });
                             return name;
                         });

}  // namespace
