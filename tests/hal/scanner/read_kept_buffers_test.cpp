// IZRNHAL::Read with buffers the client named with code 20: each is opened by name at the first Read that
// uses it and kept for the Reads that follow, with every result and error line as when nothing is kept.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/kernel/handle.h"
#include "platform/memory/file_mapping.h"
#include "tests/hal/scanner/read_fixture.h"

namespace {

using namespace kdx::testing;
using Lines = std::vector<std::u16string>;

// What one Read left for its client.
struct Outcome {
    plat::HRESULT hr;
    plat::LONGLONG firstBlock;  // the first block's data length
    std::optional<std::u16string> operation;
    Lines errors;
    bool operator==(const Outcome&) const = default;
};

class ReadKeptBuffersTest : public ReadFixture {
  protected:
    static std::u16string Parameters(std::u16string_view name) {
        return u"<Parameters><MMFName>" + std::u16string(name) +
               u"</MMFName><ReqSize>4096</ReqSize></Parameters>";
    }
    // Names a buffer to the scanner with code 20 (21 with `release`).
    void Name(ReadScanner& scanner, const plat::Bstr& name, bool release = false) {
        const std::u16string parameters = Parameters(name.view());
        ASSERT_EQ(
            Control(scanner, release ? ZRNHAL_CC_RELEASEVBUFF : ZRNHAL_CC_ALLOCATEVBUFF, parameters.c_str()),
            plat::S_OK);
    }
    // The client's raster blocks and metadata buffer, and a locked scanner, with both buffers named to it
    // when `named` is set.
    std::unique_ptr<ReadScanner> MakeClient(bool named) {
        MakeBlocks(4096, 4);
        MakeMeta(64 * 1024);
        auto scanner = MakeLocked();
        if (named) {
            Name(*scanner, rasterName_);
            Name(*scanner, metaName_);
        }
        return scanner;
    }
    // One Read of one sheet into the current buffers, and the VBuffers the scanner made for it.
    Outcome ReadSheet(ReadScanner& scanner, int& made) {
        driver_.scriptReads({{1, std::vector<plat::BYTE>(64, 0x5A), kOneLineRead, 3}});
        logger_.clear();
        scanner.created.clear();
        Outcome outcome{scanner.raw_Read(rasterName_.get(), metaName_.get(), 3), 0, {}, Errors()};
        made = static_cast<int>(std::count(scanner.created.begin(), scanner.created.end(), CLSID_VBuffer));
        if (blocks_ && blocks_->FirstBlock() == plat::S_OK) blocks_->GetDataLength(&outcome.firstBlock);
        if (meta_)
            if (const auto record = ReadMetaBufferRecord(MetaBytes())) outcome.operation = record->xml;
        return outcome;
    }
};

// Sheet by sheet through a job, into buffers named with code 20 or not: every Read leaves the same for its
// client; named buffers are opened by the first Read only.
class ReadKeptBuffersJob : public ReadKeptBuffersTest, public testing::WithParamInterface<bool> {};

TEST_P(ReadKeptBuffersJob, EveryReadLeavesTheSameAndNamedBuffersAreOpenedOnce) {
    const bool named = GetParam();
    constexpr int kSheets = 10;
    auto scanner = MakeClient(named);
    const Outcome expected{
        plat::S_OK, 64, std::u16string(u"<Operation>") + kOneLineRead + u"</Operation>", {}};
    std::vector<int> made, madeExpected;
    for (int sheet = 0; sheet < kSheets; ++sheet) {
        SCOPED_TRACE(testing::Message() << "sheet " << sheet);
        EXPECT_EQ(ReadSheet(*scanner, made.emplace_back()), expected);
        madeExpected.push_back(named && sheet > 0 ? 0 : 2);
    }
    EXPECT_EQ(made, madeExpected);
}

INSTANTIATE_TEST_SUITE_P(Clients, ReadKeptBuffersJob, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Named" : "Unnamed";
                         });

TEST_F(ReadKeptBuffersTest, NewNamesAndReleasedNamesAreOpenedByNameAsBefore) {
    auto scanner = MakeClient(true);
    int made = 0;
    EXPECT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
    EXPECT_EQ(made, 2);

    // New raster blocks under a name of their own: opened by that name; the metadata buffer stays open.
    MakeBlocks(4096, 2);
    Name(*scanner, rasterName_);
    const Outcome fresh = ReadSheet(*scanner, made);
    EXPECT_EQ(fresh.hr, plat::S_OK);
    EXPECT_EQ(fresh.firstBlock, 64);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
    EXPECT_EQ(made, 0);

    // Released with code 21 while the client still holds it: opened by name for every Read, as a name the
    // client never gave.
    Name(*scanner, rasterName_, true);
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
        EXPECT_EQ(made, 1);
    }
}

TEST_F(ReadKeptBuffersTest, ABufferGoneWithItsNameFailsAsAnUnnamedOneDoes) {
    std::vector<Outcome> outcomes;
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named with code 20" : "not named");
        auto scanner = MakeClient(named);
        int made = 0;
        ASSERT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
        // The client releases its raster buffer and drops it: nobody holds the name any more.
        if (named) Name(*scanner, rasterName_, true);
        blocks_.reset();
        raster_.reset();
        outcomes.push_back(ReadSheet(*scanner, made));
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(outcomes[1].hr, plat::HRESULT_FROM_WIN32(2));
}

TEST_F(ReadKeptBuffersTest, AScannerWhoseClientWentClosesTheBuffersItKept) {
    auto scanner = MakeClient(true);
    int made = 0;
    ASSERT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
    ASSERT_EQ(ReadSheet(*scanner, made).hr, plat::S_OK);
    const std::u16string raster(rasterName_.view()), meta(metaName_.view());
    blocks_.reset();
    raster_.reset();
    meta_.reset();
    logger_.clear();
    scanner.reset();

    std::vector<std::u16string> closing;
    for (const LogLine& line : logger_.lines())
        if (line.text.starts_with(u"Closing orphaned MMFile")) closing.push_back(line.text);
    EXPECT_EQ(closing, (Lines{u"Closing orphaned MMFile: " + std::min(raster, meta),
                              u"Closing orphaned MMFile: " + std::max(raster, meta)}));
    for (const std::u16string& name : {raster, meta}) {
        EXPECT_EQ(plat::OpenFileMappingW(plat::FILE_MAP_READ, plat::FALSE, name.c_str()), nullptr);
        EXPECT_EQ(plat::GetLastError(), 2u);
    }
}

}  // namespace
