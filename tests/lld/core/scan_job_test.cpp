// Whole jobs through the driver object's Read against the simulated scanner: boundaries, side sizes,
// JPEG sides that decode, metadata that chains, and the errors of a job.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/core/scanner_lld.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "sim/classic_command_set.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "tests/lld/core/document_fields.h"
#include "tests/lld/core/jpeg_codec.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using kdx::testing::Element;
using kdx::testing::TempPrefix;
using kdx::testing::Value;

const std::filesystem::path kDriver = KDXJ_PATH;

// This model's driver object speaking the classic command family (the family's own default), in its
// plain or alternate formats.
class ClassicScannerLLD final : public CScannerLLD {
  public:
    ClassicScannerLLD(std::u16string_view path, bool altFormat) : CScannerLLD(path) {
        m_bNewFamily = 0;
        m_bAltFormat = altFormat ? 1 : 0;
    }
};

enum class Family { Vendor, Classic, ClassicAlt };

const char* FamilyName(Family f) {
    return f == Family::Vendor ? "12-byte" : f == Family::Classic ? "classic" : "classic, alternate format";
}

// The settings document of a job: the ADF (or a tray), front and optionally back, one stream kind.
std::u16string JobDocument(const std::u16string& kind, int dpi, bool duplex, bool jpeg,
                           int sourceNumber = 1) {
    return ScanSettingsDocument({.source = sourceNumber == 1   ? "adf"
                                           : sourceNumber == 2 ? "tray"
                                                               : "rear",
                                 .mode = kind == u"Color"  ? "color"
                                         : kind == u"Gray" ? "gray"
                                                           : "lineart",
                                 .resolution = dpi,
                                 .duplex = duplex,
                                 .jpeg = jpeg});
}

struct Block {
    DWORD code;
    DWORD boundary;
    std::vector<BYTE> bytes;
    std::u16string meta;
};

// One side of a sheet as the job delivered it.
struct Side {
    std::vector<BYTE> bytes;
    std::vector<std::u16string> metas;
};

class ScanJobTest : public testing::Test {
  protected:
    ScanJobTest()
        : answers_(std::make_shared<sim::KdxCommandSet>()),
          classic_(std::make_shared<sim::ClassicCommandSet>(answers_->core())),
          sim_(sim::Identity{}, answers_) {
        const auto id = plat::parseDeviceInterfacePath(sim_.path());
        const kdx::testing::ToolRun install = kdx::testing::runTool(
            runKdxInstall,
            {"--instance", plat::toUtf8(id->instance), "--from", kDriver.parent_path().string()});
        EXPECT_EQ(install.code, 0) << install.err;
        logger_.setLevel(u"ZRN KDX LLD", LOG_ERROR | LOG_WARNING);
        logger_.setLevel(u"ZRN ScannerSettingsBase", LOG_ERROR | LOG_WARNING);
    }

    // The command family of the driver objects Start makes, and of the scanner's answers.
    void UseFamily(Family family) {
        family_ = family;
        const bool classic = family != Family::Vendor;
        sim_.scanner().setFraming(classic ? sim::Framing::Classic : sim::Framing::Vendor);
        sim_.scanner().setResponder(classic ? std::shared_ptr<sim::CommandResponder>(classic_) : answers_);
    }

    void Start(const std::u16string& settings, std::size_t capacity = 1 << 20) {
        lld_.reset();
        if (family_ == Family::Vendor)
            lld_ = std::make_unique<CScannerLLD>(sim_.path());
        else
            lld_ = std::make_unique<ClassicScannerLLD>(sim_.path(), family_ == Family::ClassicAlt);
        ASSERT_EQ(lld_->OpenScanner(), 0u);
        DWORD timeout = 0;
        ASSERT_EQ(lld_->LockScanner(&timeout, sizeof timeout), 0u);
        ASSERT_EQ(lld_->DoControlCode(ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr,
                                      nullptr),
                  0u)
            << plat::toUtf8(logger_.texts().empty() ? u"" : logger_.texts().back());
        capacity_ = capacity;
    }

    Block ReadOnce() {
        Block b;
        std::vector<BYTE> buffer(capacity_);
        std::size_t size = buffer.size();
        BSTR meta = nullptr;
        b.code = lld_->Read(buffer.data(), &size, &meta, &b.boundary);
        b.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
        if (meta) {
            b.meta = meta;
            plat::SysFreeString(meta);
        }
        return b;
    }

    // Reads until the job ends (or a call fails, or too many calls).
    std::vector<Block> ReadJob() {
        std::vector<Block> blocks;
        for (int i = 0; i < 5000; ++i) {
            blocks.push_back(ReadOnce());
            if (blocks.back().code != 0 || blocks.back().boundary == ZRNHAL_BOUNDARY_JOB) break;
        }
        return blocks;
    }

    static std::vector<DWORD> Boundaries(const std::vector<Block>& blocks) {
        std::vector<DWORD> out;
        for (const Block& b : blocks)
            if (out.empty() || b.boundary != 1 || out.back() != 1) out.push_back(b.boundary);
        return out;
    }

    // The sides by page and side name.
    static std::map<std::pair<long, std::u16string>, Side> Sides(const std::vector<Block>& blocks) {
        std::map<std::pair<long, std::u16string>, Side> sides;
        for (const Block& b : blocks) {
            if (b.code != 0) continue;
            Side& side = sides[{Value(b.meta, u"Page"), Element(b.meta, u"Side")}];
            side.bytes.insert(side.bytes.end(), b.bytes.begin(), b.bytes.end());
            side.metas.push_back(b.meta);
        }
        return sides;
    }

    void LoadPaper(sim::Feed feed, bool duplex, std::uint32_t sheets) {
        answers_->paper([&](sim::PaperStack& stack) { stack.load(feed, duplex, sheets); });
    }

    TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    std::shared_ptr<sim::KdxCommandSet> answers_;
    std::shared_ptr<sim::ClassicCommandSet> classic_;
    sim::InProcessScanner sim_;
    std::unique_ptr<CScannerLLD> lld_;
    std::size_t capacity_ = 1 << 20;
    Family family_ = Family::Vendor;
};

TEST_F(ScanJobTest, ASimplexGrayJobDeliversWholeLinesSheetBySheet) {
    LoadPaper(sim::Feed::Adf, false, 2);
    Start(JobDocument(u"Gray", 300, false, false));
    const std::vector<Block> blocks = ReadJob();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
    EXPECT_EQ(Boundaries(blocks), (std::vector<DWORD>{1, 3, 1, 6}));
    const auto sides = Sides(blocks);
    ASSERT_EQ(sides.size(), 2u);
    for (const auto& [key, side] : sides) {
        const std::u16string& last = side.metas.back();
        const long bpl = Value(last, u"BytesPerLine");
        ASSERT_GT(bpl, 0);
        EXPECT_EQ(side.bytes.size() % bpl, 0u);
        EXPECT_EQ(static_cast<long>(side.bytes.size()) / bpl, Value(last, u"Length"));
        EXPECT_EQ(key.second, u"Front");
    }
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_LOCKED);
}

}  // namespace

namespace {

struct DuplexCase {
    const char* name;
    BYTE transferMode;
    const char16_t* kind;
    bool jpeg;
    bool scannerHeader;  // the scanner writes complete JPEG files
};

TEST_F(ScanJobTest, DuplexJobsInEveryTransferModeDeliverBothSidesWhole) {
    const DuplexCase cases[] = {
        {"alternate reads, gray", 0, u"Gray", false, false},
        {"blocks of lines, colour", 3, u"Color", false, false},
        {"the default block transfer, line art", 1, u"Mono", false, false},
        {"side after side, gray", 5, u"Gray", false, false},
        {"alternate strips, colour", 6, u"Color", false, false},
        {"alternate reads, JPEG with the driver's header", 0, u"Color", true, false},
        {"side after side, JPEG with the driver's header", 5, u"Gray", true, false},
        {"alternate strips, JPEG with restart markers", 6, u"Color", true, false},
        {"alternate reads, the scanner's JPEG files", 0, u"Color", true, true},
        {"side after side, the scanner's JPEG files", 5, u"Gray", true, true},
    };
    for (const DuplexCase& c : cases) {
        SCOPED_TRACE(c.name);
        answers_->update([&](sim::Model& m) {
            m.duplexTransferMode = c.transferMode;
            m.duplexTransferValue = 16;
            m.inquiry.extraAbilities =
                static_cast<std::uint8_t>((m.inquiry.extraAbilities & ~1) | (c.scannerHeader ? 1 : 0));
        });
        LoadPaper(sim::Feed::Adf, true, 2);
        Start(JobDocument(c.kind, 300, true, c.jpeg));
        const std::vector<Block> blocks = ReadJob();
        ASSERT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
        EXPECT_EQ(blocks.back().boundary, ZRNHAL_BOUNDARY_JOB);
        const auto sides = Sides(blocks);
        long pages = 0;
        for (const auto& [key, side] : sides) {
            SCOPED_TRACE(plat::toUtf8(key.second) + " of page " + std::to_string(key.first));
            const std::u16string& last = side.metas.back();
            pages = std::max(pages, key.first);
            if (c.jpeg) {
                std::string error;
                const auto decoded = kdx::testing::DecodeJpeg(side.bytes, &error);
                ASSERT_TRUE(decoded) << error;
                EXPECT_EQ(decoded->width, Value(last, u"Width"));
                EXPECT_EQ(decoded->height, Value(last, u"Length"));
                EXPECT_EQ(decoded->warnings, 0);
            } else {
                const long bpl = Value(last, u"BytesPerLine");
                ASSERT_GT(bpl, 0);
                EXPECT_EQ(side.bytes.size() % bpl, 0u);
                const long lines = static_cast<long>(side.bytes.size()) / bpl;
                EXPECT_EQ(lines, Value(last, u"Length"));
                // A line-interleaved image holds both sides' lines.
                if (key.second == u"Both") {
                    EXPECT_EQ(lines, 2 * Value(last, u"EstimateLength"));
                }
            }
        }
        EXPECT_EQ(pages, 2);
        lld_.reset();
    }
}

}  // namespace

namespace {

constexpr DWORD kJamCode = 8, kMultiFeedCode = 10, kNoPaperCode = 7;

// The sheets a job delivered whole before it ended, checked line for line.
long WholeSheets(const std::vector<Block>& blocks) {
    long whole = 0;
    std::size_t bytes = 0;
    for (const Block& b : blocks) {
        if (b.code != 0) break;
        bytes += b.bytes.size();
        if (b.boundary >= ZRNHAL_BOUNDARY_PAGE && !b.meta.empty()) {
            const long bpl = Value(b.meta, u"BytesPerLine");
            if (bpl > 0 && static_cast<long>(bytes) == bpl * Value(b.meta, u"Length")) ++whole;
            bytes = 0;
        }
    }
    return whole;
}

TEST_F(ScanJobTest, AJamWhileFeedingTheNextSheetComesAfterTheFinishedSheet) {
    LoadPaper(sim::Feed::Adf, false, 3);
    answers_->paper([](sim::PaperStack& stack) { stack.setFault(2, sim::SheetFault::Jam); });
    Start(JobDocument(u"Gray", 300, false, false));
    const std::vector<Block> blocks = ReadJob();
    EXPECT_EQ(WholeSheets(blocks), 1);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[blocks.size() - 2].boundary, ZRNHAL_BOUNDARY_PAGE);
    EXPECT_EQ(blocks[blocks.size() - 2].code, 0u);
    EXPECT_EQ(blocks.back().code, kJamCode);
    EXPECT_EQ(blocks.back().boundary, ZRNHAL_BOUNDARY_JOB);
    EXPECT_TRUE(blocks.back().bytes.empty());
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_LOCKED);
}

TEST_F(ScanJobTest, AJamAsTheLastSheetLeavesIsStillReported) {
    LoadPaper(sim::Feed::Adf, false, 1);
    answers_->paper([](sim::PaperStack& stack) { stack.setFault(1, sim::SheetFault::JamAtExit); });
    Start(JobDocument(u"Gray", 300, false, false));
    const std::vector<Block> blocks = ReadJob();
    EXPECT_EQ(WholeSheets(blocks), 1);
    EXPECT_EQ(blocks.back().code, kJamCode);
    EXPECT_EQ(blocks.back().boundary, ZRNHAL_BOUNDARY_JOB);
}

TEST_F(ScanJobTest, AMultiFeedOnTheSecondSheetEndsTheJobAfterTheFirst) {
    LoadPaper(sim::Feed::Adf, true, 3);
    answers_->paper([](sim::PaperStack& stack) { stack.setFault(2, sim::SheetFault::MultiFeed); });
    Start(JobDocument(u"Color", 300, true, true));
    const std::vector<Block> blocks = ReadJob();
    EXPECT_EQ(blocks.back().code, kMultiFeedCode);
    const auto sides = Sides(blocks);
    EXPECT_EQ(sides.size(), 2u);  // both sides of sheet 1
}

TEST_F(ScanJobTest, AnEmptyFeederEndsTheJobAtItsStart) {
    answers_->update([](sim::Model& m) { m.adfStatus = 0; });
    Start(JobDocument(u"Gray", 300, false, false));
    const Block b = ReadOnce();
    EXPECT_EQ(b.code, kNoPaperCode);
    EXPECT_EQ(b.boundary, ZRNHAL_BOUNDARY_JOB);
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_LOCKED);
}

TEST_F(ScanJobTest, ReadRefusals) {
    LoadPaper(sim::Feed::Adf, false, 2);
    lld_ = std::make_unique<CScannerLLD>(sim_.path());
    ASSERT_EQ(lld_->OpenScanner(), 0u);
    Block b = ReadOnce();  // open, not locked
    EXPECT_EQ(b.code, ZRNLLD_ERR_WRONG_SEQUENCE);
    DWORD timeout = 0;
    ASSERT_EQ(lld_->LockScanner(&timeout, sizeof timeout), 0u);
    ASSERT_EQ(lld_->DoControlCode(ZRNLLD_CMD_SET_CURRENT, JobDocument(u"Gray", 300, false, false).c_str(),
                                  nullptr, nullptr, 0, nullptr, nullptr),
              0u);
    capacity_ = 100;  // less than a line
    b = ReadOnce();
    EXPECT_EQ(b.code, ZRNLLD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(b.boundary, ZRNHAL_BOUNDARY_JOB);
    // The job ended; the next one starts afresh with a usable buffer.
    capacity_ = 1 << 20;
    const std::vector<Block> blocks = ReadJob();
    EXPECT_EQ(blocks.back().code, 0u);
}

// A buffer too small for the job's first block is refused before the sheet is fed: the refused call
// changes nothing, and the next job gets every sheet that was loaded.
TEST_F(ScanJobTest, ABufferTooSmallForTheFirstBlockFeedsNoSheet) {
    struct Case {
        const char* what;
        bool jpeg;
        DWORD code;
        std::u16string log;
    };
    const Case cases[] = {
        {"raw gray, less than a line", false, ZRNLLD_ERR_INVALID_PARAMETER,
         u"Read failed because buffer size(64) is less then 1 line"},
        {"JPEG, less than the driver's header", true, ZRNLLD_ERR_LLD_FAILURE,
         u"Read failed because Actual size is less then header size."},
    };
    answers_->update([](sim::Model& m) { m.inquiry.extraAbilities &= ~1; });  // the driver builds the header
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadPaper(sim::Feed::Adf, false, 3);
        Start(JobDocument(u"Gray", 300, false, c.jpeg), 64);
        sim_.scanner().clearTransfers();
        logger_.clear();
        const Block refused = ReadOnce();
        EXPECT_EQ(refused.code, c.code);
        EXPECT_EQ(refused.boundary, ZRNHAL_BOUNDARY_JOB);
        EXPECT_TRUE(refused.bytes.empty());
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{c.log});
        EXPECT_TRUE(sim_.scanner().transfers().empty()) << "the refused call reached the scanner";
        EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_LOCKED);

        capacity_ = 1 << 20;
        const std::vector<Block> blocks = ReadJob();
        ASSERT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
        EXPECT_EQ(Sides(blocks).size(), 3u);
    }
}

// A forced word enters a busy device and runs beside a Read on another thread; both see the driver's
// state without a data race (the tsan build checks), and the job is whole.
TEST_F(ScanJobTest, AForcedWordRunsBesideAReadOfTheSameObject) {
    constexpr DWORD kForcedWord = ZRNLLD_CMD_FLAG_DEVICE | ZRNLLD_CMD_FLAG_FORCE | 0x99;
    LoadPaper(sim::Feed::Adf, false, 3);
    Start(JobDocument(u"Gray", 300, false, false), 64 * 1024);
    std::atomic<bool> done{false};
    std::promise<void> firstCall;
    std::thread forced([&] {
        bool first = true;
        do {
            EXPECT_EQ(lld_->DoControlCode(kForcedWord, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
                      ZRNLLD_ERR_NOT_IMPLEMENTED);
            if (std::exchange(first, false)) firstCall.set_value();
        } while (!done.load());
    });
    firstCall.get_future().wait();
    const std::vector<Block> blocks = ReadJob();
    done = true;
    forced.join();
    ASSERT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
    EXPECT_EQ(Sides(blocks).size(), 3u);
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_LOCKED);
}

TEST_F(ScanJobTest, TheScannersJpegFilesNeedRoomForTheirHeader) {
    LoadPaper(sim::Feed::Adf, false, 1);
    Start(JobDocument(u"Color", 300, false, true), 1535);
    Block b = ReadOnce();
    EXPECT_EQ(b.code, ZRNLLD_READ_BUFFER_TOO_SMALL);
    EXPECT_EQ(b.boundary, ZRNHAL_BOUNDARY_JOB);  // unchanged: nothing started
    EXPECT_TRUE(b.bytes.empty());
    capacity_ = 16384;  // room for a line of the window, too
    b = ReadOnce();
    ASSERT_EQ(b.code, 0u);
    EXPECT_LE(b.bytes.size(), 1536u);
    // Make and Model are the driver's: the model from the friendly name.
    const std::string head(b.bytes.begin(), b.bytes.end());
    EXPECT_NE(head.find("Telqa Orvandel"), std::string::npos);
    EXPECT_NE(head.find("Telqa"), std::string::npos);
}

TEST_F(ScanJobTest, MetadataOffsetsAndCountsChainOverTheBlocksOfASide) {
    answers_->update([](sim::Model& m) { m.inquiry.extraAbilities &= ~1; });  // the driver builds the header
    LoadPaper(sim::Feed::Adf, false, 1);
    Start(JobDocument(u"Gray", 300, false, true), 64 * 1024);
    const std::vector<Block> blocks = ReadJob();
    ASSERT_EQ(blocks.back().code, 0u);
    ASSERT_GE(blocks.size(), 3u);
    long offset = 0;
    for (const Block& b : blocks) {
        EXPECT_EQ(Value(b.meta, u"ByteOffset"), offset);
        EXPECT_EQ(Value(b.meta, u"NumberOfBytes"), static_cast<long>(b.bytes.size()));
        offset += static_cast<long>(b.bytes.size());
    }
    EXPECT_EQ(Value(blocks.back().meta, u"ImageSize"), offset);
    // The header block carries no lines; the image ends with EOI.
    EXPECT_EQ(Value(blocks.front().meta, u"NumberOfLines"), 0);
    ASSERT_GE(blocks.back().bytes.size(), 2u);
    EXPECT_EQ(blocks.back().bytes[blocks.back().bytes.size() - 2], 0xFF);
    EXPECT_EQ(blocks.back().bytes.back(), 0xD9);
}

TEST_F(ScanJobTest, ABlankPageEndsItsImageAndIsMarked) {
    LoadPaper(sim::Feed::Adf, false, 1);
    // The scanner finds the first side blank: its first image read ends at once with error 68.
    answers_->checkOn({.operation = 0xA8, .dataType = 0, .sense = {.key = 3, .asc = 0x80, .ascq = 0x21}});
    Start(JobDocument(u"Gray", 300, false, false));
    const std::vector<Block> blocks = ReadJob();
    ASSERT_EQ(blocks.back().code, 0u);
    EXPECT_NE(blocks.front().meta.find(u"<PageWasBlank"), std::u16string::npos)
        << plat::toUtf8(blocks.front().meta);
}

TEST_F(ScanJobTest, AWarmingLampAnswers800BAndTheStateSaysSo) {
    LoadPaper(sim::Feed::Adf, false, 1);
    answers_->update([](sim::Model& m) { m.lampStatus = 2; });
    Start(JobDocument(u"Gray", 300, false, false));
    const Block b = ReadOnce();
    EXPECT_EQ(b.code, ZRNLLD_ERR_LAMP_WARMING_UP);
    EXPECT_EQ(lld_->GetState(), ZRNLLD_STATUS_WARMING_UP);
}

}  // namespace

namespace {

TEST_F(ScanJobTest, ASheetFromTheFrontTrayIsAJobOfItsOwn) {
    LoadPaper(sim::Feed::FrontTray, false, 2);
    Start(JobDocument(u"Gray", 300, false, false, 2));
    const std::vector<Block> blocks = ReadJob();
    ASSERT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
    EXPECT_EQ(Boundaries(blocks), (std::vector<DWORD>{1, 6}));
    const auto sides = Sides(blocks);
    ASSERT_EQ(sides.size(), 1u);
    const std::u16string& last = sides.begin()->second.metas.back();
    EXPECT_EQ(Element(last, u"DocumentSource"), u"Tray");
    const long bpl = Value(last, u"BytesPerLine");
    ASSERT_GT(bpl, 0);
    EXPECT_EQ(static_cast<long>(sides.begin()->second.bytes.size()), bpl * Value(last, u"Length"));
}

}  // namespace

namespace {

// A job run in every command family: the scanner gets the same paper and model, and the driver object
// of each family must end the job the same way and deliver the same bytes.
struct FamilyJob {
    const char* name;
    std::function<void(sim::KdxCommandSet&)> setUp;
    const char16_t* kind;
    bool duplex;
    bool jpeg;
    DWORD code;
    std::vector<DWORD> boundaries;
    ULONG state = ZRNLLD_STATUS_LOCKED;
};

std::function<void(sim::KdxCommandSet&)> Paper(
    bool duplex, std::uint32_t sheets, std::optional<std::pair<std::uint32_t, sim::SheetFault>> fault = {}) {
    return [=](sim::KdxCommandSet& scanner) {
        scanner.paper([&](sim::PaperStack& stack) {
            stack.clear();
            stack.load(sim::Feed::Adf, duplex, sheets);
            if (fault) stack.setFault(fault->first, fault->second);
        });
    };
}

TEST_F(ScanJobTest, WholeJobsEndAlikeAndDeliverTheSameBytesInBothFamilies) {
    const FamilyJob jobs[] = {
        {"simplex gray, two sheets", Paper(false, 2), u"Gray", false, false, 0, {1, 3, 1, 6}},
        {"simplex colour", Paper(false, 1), u"Color", false, false, 0, {1, 6}},
        {"duplex gray", Paper(true, 2), u"Gray", true, false, 0, {1, 3, 1, 6}},
        {"duplex colour", Paper(true, 1), u"Color", true, false, 0, {1, 6}},
        {"duplex colour JPEG", Paper(true, 1), u"Color", true, true, 0, {1, 2, 6}},
        {"a jam on sheet 2 of 3",
         Paper(false, 3, {{2, sim::SheetFault::Jam}}),
         u"Gray",
         false,
         false,
         kJamCode,
         {1, 3, 6}},
        {"a multi-feed on sheet 2",
         Paper(true, 3, {{2, sim::SheetFault::MultiFeed}}),
         u"Gray",
         true,
         false,
         kMultiFeedCode,
         {1, 3, 6}},
        {"an empty feeder", Paper(false, 0), u"Gray", false, false, kNoPaperCode, {6}},
        {"a warming lamp",
         [](sim::KdxCommandSet& scanner) {
             Paper(false, 1)(scanner);
             scanner.warmUpLamp(1);
         },
         u"Gray",
         false,
         false,
         ZRNLLD_ERR_LAMP_WARMING_UP,
         {6},
         ZRNLLD_STATUS_WARMING_UP},
    };
    // The 12-byte family in the transfer the classic family has: blocks of 32 lines, the driver's header.
    answers_->update([](sim::Model& m) {
        m.duplexTransferMode = 3;
        m.duplexTransferValue = sim::kClassicDuplexBlockLines;
        m.inquiry.extraAbilities &= ~1;
    });
    for (const FamilyJob& job : jobs) {
        SCOPED_TRACE(job.name);
        std::map<std::pair<long, std::u16string>, Side> expected;
        for (const Family family : {Family::Vendor, Family::Classic, Family::ClassicAlt}) {
            SCOPED_TRACE(FamilyName(family));
            UseFamily(family);
            job.setUp(*answers_);
            Start(JobDocument(job.kind, 300, job.duplex, job.jpeg));
            const std::vector<Block> blocks = ReadJob();
            ASSERT_FALSE(blocks.empty());
            EXPECT_EQ(blocks.back().code, job.code) << plat::toUtf8(blocks.back().meta);
            EXPECT_EQ(Boundaries(blocks), job.boundaries);
            EXPECT_EQ(lld_->GetState(), job.state);
            auto sides = Sides(blocks);
            if (family == Family::Vendor) {
                expected = std::move(sides);
                continue;
            }
            ASSERT_EQ(sides.size(), expected.size());
            for (const auto& [key, side] : sides) {
                SCOPED_TRACE(plat::toUtf8(key.second) + " of page " + std::to_string(key.first));
                ASSERT_EQ(expected.count(key), 1u);
                EXPECT_EQ(side.bytes.size(), expected[key].bytes.size());
                EXPECT_TRUE(side.bytes == expected[key].bytes);
            }
            lld_.reset();
        }
        lld_.reset();
    }
}

}  // namespace

namespace {

// The wire of a job as the scanner saw it, one entry per transfer: "cmd" and the block, "out" and the
// count of a data-out phase, "in" that of a data-in phase (each with its bytes when there are at most 32),
// "status" and the status byte.
std::vector<std::string> Wire(const std::vector<sim::TransferRecord>& records) {
    std::vector<std::string> out;
    for (const sim::TransferRecord& r : records) {
        std::string hex;
        char cell[4];
        for (BYTE b : r.data) {
            std::snprintf(cell, sizeof cell, "%02X", b);
            hex += cell;
        }
        if (r.op == sim::Operation::BulkOut && r.phase == sim::Phase::Command)
            out.push_back("cmd " + hex);
        else if (r.op == sim::Operation::BulkOut)
            out.push_back("out " + std::to_string(r.length) + (r.length <= 32 ? " " + hex : ""));
        else if (r.op == sim::Operation::BulkIn && r.phase == sim::Phase::Status)
            out.push_back("status " + hex);
        else if (r.op == sim::Operation::BulkIn)
            out.push_back("in " + std::to_string(r.length) + (r.length <= 32 ? " " + hex : ""));
    }
    return out;
}

// One sheet of line art, 320 bytes a line, in the classic family: the preparation, the image reads of
// whole lines (the most within 128 KiB), the end of the image as a check condition with its sense, the
// release of the sheet and the empty feeder. The alternate format differs in the window list's length,
// the truncation lengths and the sense record.
TEST_F(ScanJobTest, AClassicJobOnTheWireBlockByBlock) {
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "alternate format" : "plain format");
        UseFamily(alt ? Family::ClassicAlt : Family::Classic);
        LoadPaper(sim::Feed::Adf, false, 1);
        Start(JobDocument(u"Mono", 300, false, false));
        sim_.scanner().clearTransfers();
        const std::vector<Block> blocks = ReadJob();
        ASSERT_EQ(blocks.back().code, 0u);
        ASSERT_EQ(blocks.back().boundary, ZRNHAL_BOUNDARY_JOB);

        const std::string matrix = "out 18 040000000000000004000000000000000400";
        std::vector<std::string> expected = {
            "cmd 00000000000000000000",
            "status 00",  // TEST UNIT READY
            "cmd 08000000010000000000",
            "in 1 01",
            "status 00",  // MEDIA CHECK: paper
            "cmd 2A00A000000000000100",
            "out 1 01",
            "status 00",  // LAMP CONTROL on
            "cmd 2800A0000A0D00000100",
            "in 1 01",
            "status 00",  // lamp status: on
            alt ? "cmd 24000000000000004F00" : "cmd 24000000000000004600",
            alt ? "out 79" : "out 70",
            "status 00",  // SET WINDOW
            "cmd 280060000A0D00002000",
            "in 32 1440011000802021220FA00FB00FC0001000110012230FD00013000000000000",
            "status 00",
            "cmd 2A0083000D0A00001200",
            matrix,
            "status 00",  // the colour matrix
            "cmd 2A008100000000020000",
            "out 512",
            "status 00",  // red, green, blue gamma
            "cmd 2A008100000100020000",
            "out 512",
            "status 00",  //
            "cmd 2A008100000200020000",
            "out 512",
            "status 00",  //
            alt ? "cmd 2A009600000100000200" : "cmd 2A009600000100000400",
            alt ? "out 2 0000" : "out 4 00000000",
            "status 00",  // head truncation
            alt ? "cmd 2A009500000100000200" : "cmd 2A009500000100000400",
            alt ? "out 2 0000" : "out 4 00000000",
            "status 00",  // tail truncation
            "cmd 2A0083000D0A00001200",
            matrix,
            "status 00",  // the matrix once more
            "cmd 28009B000A0D00014000",
            "in 320",
            "status 00",  // the background raster, one line
            "cmd 16000000000000000000",
            "status 00",  // RESERVE UNIT 0
            "cmd 1B000000008000000000",
            "status 00",  // SCAN: the sheet comes in
        };
        for (int i = 0; i < 8; ++i)
            expected.insert(expected.end(), {"cmd 280000000A0D01FF4000", "in 130880", "status 00"});
        expected.insert(expected.end(), {"cmd 280000000A0D00460000", "in 17920", "status 02"});
        if (alt) {
            expected.insert(
                expected.end(),
                {"cmd 03000000200000000000",
                 // the width (2560 pixels) and the lines (3328) come along
                 "in 32 70002000004600180000000080040000000000000000000A00000D0000000000", "status 00"});
        } else {
            expected.insert(expected.end(),
                            {"cmd 03000000160000000000", "in 22 70002000004600180000000080040000000000000000",
                             "status 00"});
        }
        expected.insert(expected.end(),
                        {
                            "cmd 17000000000000000000", "status 00",             // RELEASE UNIT 0
                            "cmd 08000000010000000000", "in 1 00", "status 00",  // no paper left
                            "cmd 00000000000000000000", "status 00",  // the next sheet's preparation
                        });
        EXPECT_EQ(Wire(sim_.scanner().transfers()), expected);
        lld_.reset();
    }
}

}  // namespace

namespace {

// What the classic family cannot do: its inquiry never reaches the byte that announces complete JPEG
// files, and it reads no duplex transfer mode. A scanner that has both still gets the driver's own JFIF
// header for each JPEG side (a first block of no lines), and raw duplex data comes as one image of both
// sides in blocks of lines.
TEST_F(ScanJobTest, TheClassicFamilyBuildsItsOwnJpegHeaderAndKeepsItsBlockTransfer) {
    answers_->update([](sim::Model& m) {
        m.inquiry.extraAbilities |= 1;
        m.duplexTransferMode = 5;  // side after side, in the 12-byte family
    });
    UseFamily(Family::Classic);
    LoadPaper(sim::Feed::Adf, true, 1);
    Start(JobDocument(u"Color", 300, true, true));
    std::vector<Block> blocks = ReadJob();
    ASSERT_EQ(blocks.back().code, 0u) << plat::toUtf8(blocks.back().meta);
    auto sides = Sides(blocks);
    ASSERT_EQ(sides.size(), 2u);
    for (const auto& [key, side] : sides) {
        SCOPED_TRACE(plat::toUtf8(key.second));
        EXPECT_EQ(Value(side.metas.front(), u"NumberOfLines"), 0);
        std::string error;
        EXPECT_TRUE(kdx::testing::DecodeJpeg(side.bytes, &error)) << error;
    }

    LoadPaper(sim::Feed::Adf, true, 1);
    Start(JobDocument(u"Gray", 300, true, false));
    blocks = ReadJob();
    ASSERT_EQ(blocks.back().code, 0u);
    sides = Sides(blocks);
    ASSERT_EQ(sides.size(), 1u);
    EXPECT_EQ(sides.begin()->first.second, u"Both");
}

}  // namespace
