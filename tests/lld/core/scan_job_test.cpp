// Whole jobs through the driver object's Read against the simulated scanner: boundaries, side sizes,
// JPEG sides that decode, metadata that chains, and the errors of a job.
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "lld/api/lld_commands.h"
#include "lld/core/scanner_lld.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "tests/lld/core/jpeg_codec.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::TempPrefix;

const std::filesystem::path kDriver = KDXJ_PATH;

std::u16string Number(long n) {
    return plat::toUtf16(std::to_string(n));
}

// The settings document of a job: the ADF (or a tray), front and optionally back, one stream kind.
std::u16string JobDocument(const std::u16string& kind, int dpi, bool duplex, bool jpeg,
                           int sourceNumber = 1) {
    const std::u16string source = sourceNumber == 1 ? u"ADF" : sourceNumber == 2 ? u"Tray" : u"RearTray";
    auto image = [&](const std::u16string& side, int stream) {
        std::u16string item = u"<Item Name=\"ImageSource\" ID=\"" + side + Number(sourceNumber) +
                              u"\" IsSet=\"true\"><Streams><List><Item Name=\"Stream\" ID=\"" + kind +
                              Number(stream) +
                              u"\" IsSet=\"true\"><Resolutions><Enum><Value IsCurrent=\"true\">" +
                              Number(dpi) + u"</Value></Enum></Resolutions>";
        if (kind != u"Mono")
            item += u"<Format><JPEGTransfer><Enum><Value IsCurrent=\"true\">" +
                    std::u16string(jpeg ? u"On" : u"Off") + u"</Value></Enum></JPEGTransfer></Format>";
        return item + u"</Item></List></Streams></Item>";
    };
    std::u16string doc = u"<Scanner><DocumentSources><List><Item Name=\"DocumentSource\" ID=\"" + source +
                         u"\" IsSet=\"true\"><ImageSources><List>" + image(u"Front", 2 * sourceNumber - 1);
    if (duplex) doc += image(u"Back", 2 * sourceNumber);
    return doc + u"</List></ImageSources></Item></List></DocumentSources></Scanner>";
}

std::u16string Element(std::u16string_view doc, std::u16string_view name) {
    const std::u16string open = u"<" + std::u16string(name) + u">",
                         close = u"</" + std::u16string(name) + u">";
    const auto from = doc.find(open);
    if (from == std::u16string_view::npos) return u"(none)";
    const auto start = from + open.size();
    return std::u16string(doc.substr(start, doc.find(close, start) - start));
}

long Value(std::u16string_view doc, std::u16string_view name) {
    return std::strtol(plat::toUtf8(Element(doc, name)).c_str(), nullptr, 10);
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
    ScanJobTest() : answers_(std::make_shared<sim::KdxCommandSet>()), sim_(sim::Identity{}, answers_) {
        const auto id = plat::parseDeviceInterfacePath(sim_.path());
        std::ostringstream out, err;
        const std::vector<std::string> args{"--instance", plat::toUtf8(id->instance), "--from",
                                            kDriver.parent_path().string()};
        EXPECT_EQ(runKdxInstall(args, out, err), 0) << err.str();
        logger_.setLevel(u"ZRN KDX LLD", LOG_ERROR | LOG_WARNING);
        logger_.setLevel(u"ZRN ScannerSettingsBase", LOG_ERROR | LOG_WARNING);
    }

    void Start(const std::u16string& settings, std::size_t capacity = 1 << 20) {
        lld_ = std::make_unique<CScannerLLD>(sim_.path());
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
    sim::InProcessScanner sim_;
    std::unique_ptr<CScannerLLD> lld_;
    std::size_t capacity_ = 1 << 20;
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
