// IZRNHAL::Read with the fake driver and the real buffer objects: each scenario is a script of driver
// reads and what the client finds afterwards in its blocks and its metadata record.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/result_codes.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "platform/kernel/handle.h"
#include "platform/memory/file_mapping.h"
#include "tests/hal/scanner/read_fixture.h"
#include "tests/hal/scanner/read_golden.h"

namespace {

using namespace kdx::testing;
using Lines = std::vector<std::u16string>;
using Bytes = std::vector<plat::BYTE>;

// These are the values MetaDocument puts into one driver Result. The defaults describe a front,
// simplex, RGB page with 64 bytes per line and 24 bits per pixel.
struct Meta {
    const char16_t* side = u"Front";
    const char16_t* mode = u"Simplex";
    int lines = 0;
    int offset = 0;
    int bytesPerLine = 64;
    int stream = 0;  // ImageFromTheStream
    int width = 0;
    int bitsPerPixel = 24;
    // When linesPerSide is 0, the LinesPerSide element is omitted from the Address. When it is
    // nonzero, the element is placed after ImageFromTheStream.
    int linesPerSide = 0;  // left out when 0
};

// The arguments fill the template strictly in order. Page and Image are always 1, and the format
// is always uncompressed, pixel-interleaved RGB, with only BytesPerLine and BitsPerPixel varying.
std::u16string MetaDocument(const Meta& m) {
    return plat::FormatW(
        u"<Result><Format><Compression>None</Compression><Pixels>RGB</Pixels><Interleave>Pixel</Interleave>"
        u"<LineOrder>TopDown</LineOrder><PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</"
        u"PixelGender>"
        u"<BitOrder>MSBFirst</BitOrder><BytesPerLine>%d</BytesPerLine><BitsPerPixel>%d</BitsPerPixel></"
        u"Format>"
        u"<Address><Page>1</Page><Image>1</Image><Side>%s</Side><ScanMode>%s</ScanMode>"
        u"<LineOffset>%d</LineOffset><NumberOfLines>%d</NumberOfLines>"
        u"<ImageFromTheStream>%d</ImageFromTheStream>%s</Address>"
        u"<ImageDimensions><Width>%d</Width></ImageDimensions></Result>",
        m.bytesPerLine, m.bitsPerPixel, m.side, m.mode, m.offset, m.lines, m.stream,
        m.linesPerSide ? plat::FormatW(u"<LinesPerSide>%d</LinesPerSide>", m.linesPerSide) : std::u16string(),
        m.width);
}

// `count` bytes of a pattern that differs from read to read.
Bytes Pattern(std::size_t count, plat::BYTE seed) {
    // Byte i is seed + 7·i, modulo 256. For example, seed 1 gives 1, 8, 15, 22, and so on.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<plat::BYTE>(seed + i * 7);
    return bytes;
}

// The seed is static and grows with every Delivers call across all scenarios. Each scripted read
// therefore carries different bytes, and a read copied to the wrong place or in the wrong order
// shows up in the byte comparison.
ReadAnswer Delivers(std::size_t count, const Meta& meta, plat::DWORD boundary) {
    static plat::BYTE seed = 1;
    return {1, Pattern(count, seed++), MetaDocument(meta), boundary};
}

// This builds a failed read: ok is 0 and there are no bytes. Its Result carries the code in
// decimal and the description, and the boundary defaults to 0.
ReadAnswer Fails(int code, const char16_t* description, plat::DWORD boundary = 0) {
    return {0,
            {},
            plat::FormatW(u"<Result><ErrorCode>%d</ErrorCode><Description>%s</Description></Result>", code,
                          description),
            boundary};
}

// One block's expected data length and descriptor fields, as CheckBlocks reads them. error
// defaults to 0.
struct BlockExpect {
    plat::LONGLONG length;
    plat::LONG side;
    plat::LONG lines;
    plat::LONG offset;
    plat::LONG level;
    plat::LONG error = 0;
};

// One Read call's setup and its expected outcome. The setup is the block geometry, the requested
// boundary and the driver script; the expectations are the hr, the rooms offered, the blocks, the
// final level and the record.
struct Scenario {
    const char* name;
    plat::LONG blockSize;
    plat::LONG blockCount;
    plat::LONG requested;
    std::vector<ReadAnswer> reads;
    plat::HRESULT hr;
    // Each entry is the capacity handed to one driver read, in order. A partly filled block offers
    // only what remains, so 128 bytes written into 256 leaves a room of 128.
    std::vector<std::size_t> rooms;  // what each driver read was offered
    std::vector<BlockExpect> blocks;
    plat::LONG level;  // the blocks' session level afterwards
    int results;       // Result documents inside the record's Operation
    std::uint64_t sideKind;
    Lines errors = {};
    std::vector<DriverAnswer> background = {};
    // These sizes are compared only when wrapBlocks is set.
    std::vector<plat::LONG> unitSizes = {};
    bool wrapBlocks = false;
    bool withUnit = true;
    plat::LONG extraBytes = 0;
};

// Each of the `count` reads succeeds with no bytes, the default Meta and boundary 1.
std::vector<ReadAnswer> EmptyReads(int count) {
    return std::vector<ReadAnswer>(static_cast<std::size_t>(count), ReadAnswer{1, {}, MetaDocument({}), 1});
}

// The search resumes one character after each match, so overlapping occurrences are also counted.
int Count(const std::u16string& text, std::u16string_view what) {
    int n = 0;
    for (auto at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RawReadTest : public ReadFixture {
  protected:
    // The scenario's blocks, metadata buffer and driver script set up, and one Read called.
    std::unique_ptr<ReadScanner> Read(const Scenario& s, plat::HRESULT& hr) {
        // Each call gets new blocks, a 1 MiB metadata buffer and a locked scanner. The read log is
        // cleared so that rooms reflect only this Read. The background answers are scripted
        // alongside the reads.
        MakeBlocks(s.blockSize, s.blockCount, s.extraBytes);
        MakeMeta(1024 * 1024);
        auto scanner = MakeLocked();
        scanner->wrapBlocks = s.wrapBlocks;
        scanner->withUnit = s.withUnit;
        driver_.readCalls.clear();
        driver_.scriptReads(s.reads);
        driver_.script(ZRNLLD_CMD_GET_BACKGROUND_DATA, s.background);
        hr = scanner->raw_Read(rasterName_.get(), metaName_.get(), s.requested);
        return scanner;
    }

    // The written bytes of every block, concatenated, and their expectations checked.
    void CheckBlocks(const Scenario& s) {
        // A second RasterBlocks over the same VBuffer shows what the service left, as a client
        // would see it. The -1 and -9 starting values make a getter that writes nothing fail the
        // comparison. The mapped bytes of each nonempty block are appended to delivered_, and only
        // s.blocks.size() blocks are visited.
        plat::ComPtr<IRasterBlocks> client = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
        ASSERT_EQ(client->SetVBuffer(raster_.get()), plat::S_OK);
        plat::ComPtr<IRasterBlockDescriptor> descriptor;
        ASSERT_EQ(client.as(descriptor), plat::S_OK);
        ASSERT_EQ(client->FirstBlock(), plat::S_OK);
        for (std::size_t i = 0; i < s.blocks.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "block " << i);
            if (i > 0) {
                ASSERT_EQ(client->NextBlock(), plat::S_OK);
            }
            const BlockExpect& e = s.blocks[i];
            plat::LONGLONG length = -1;
            plat::LONG side = -9, lines = -9, offset = -9, level = -9, error = -9;
            client->GetDataLength(&length);
            descriptor->get_Side(&side);
            descriptor->get_NumberOfLines(&lines);
            descriptor->get_LineOffset(&offset);
            descriptor->get_SessionLevel(&level);
            descriptor->get_ErrorCode(&error);
            EXPECT_EQ(length, e.length);
            EXPECT_EQ(side, e.side);
            EXPECT_EQ(lines, e.lines);
            EXPECT_EQ(offset, e.offset);
            EXPECT_EQ(level, e.level);
            EXPECT_EQ(error, e.error);
            if (length > 0) {
                void* view = nullptr;
                ASSERT_EQ(client->MapRange(0, length, &view), plat::S_OK);
                const auto* bytes = static_cast<const plat::BYTE*>(view);
                delivered_.insert(delivered_.end(), bytes, bytes + length);
                client->UnmapRange(view);
            }
        }
        plat::ComPtr<IRasterBlocksSetup> setup;
        ASSERT_EQ(client.as(setup), plat::S_OK);
        plat::LONG level = -9;
        setup->GetSessionLevel(&level);
        EXPECT_EQ(level, s.level);
    }

    Bytes delivered_;
};

// The background data the driver hands over in the scenarios that fetch it.
const Bytes kBackground = {9, 8, 7, 6, 5, 4};

// In the first scenario, 256-byte blocks take reads of 128, 128, 128 and 64 bytes, with rooms of
// 256, 128, 256 and 128. Block 0 ends full with 4 lines. Block 1 holds 192 bytes and 3 lines at
// offset 4, at level 3.
std::vector<Scenario> Scenarios() {
    const Meta front2{.lines = 2};
    const Bytes& background = kBackground;
    const std::u16string jam =
        u"raw_Read failed to read from the LLD: Error=0x00008001 Description=Paper jam";
    const std::u16string invalid = u"raw_Read LLD returned an invalid block size";
    // A duplex sheet, one read per block: the front ends with 2 in the second block, the back with 3.
    const std::vector<ReadAnswer> duplex = {
        Delivers(256, {.mode = u"Duplex", .lines = 2}, 1),
        Delivers(256, {.mode = u"Duplex", .lines = 2, .offset = 2}, 2),
        Delivers(256, {.side = u"Back", .mode = u"Duplex", .lines = 2}, 1),
        Delivers(128, {.side = u"Back", .mode = u"Duplex", .lines = 1, .offset = 2}, 3)};
    // Every duplex read fills its own block. Side 0 is the front and side 1 the back, and each
    // side's line offset restarts at 0.
    const std::vector<BlockExpect> duplexBlocks = {
        {256, 0, 2, 0, 1}, {256, 0, 2, 2, 2}, {256, 1, 2, 0, 1}, {128, 1, 1, 2, 3}};
    // The 77 scenarios expect one Result fewer than the number of reads, and an empty block with
    // level 0. The jam scenario expects E_FAIL, level 0, and an error of 0x8001 on the second
    // block. In the interleaved scenario, 640 + 256 = 896 bytes leave 128 of the 1024-byte block,
    // so the third read is offered a fresh 1024. With 10-byte lines, 224 bytes leave 32 of 256,
    // below the 64-byte minimum unit, so the next read gets a new block.
    return {
        {"simplex sheet over two blocks up to boundary 3",
         256,
         2,
         3,
         {Delivers(128, {.lines = 2}, 1), Delivers(128, {.lines = 2, .offset = 2}, 1),
          Delivers(128, {.lines = 2, .offset = 4}, 1), Delivers(64, {.lines = 1, .offset = 6}, 3)},
         plat::S_OK,
         {256, 128, 256, 128},
         {{256, 0, 4, 0, 1}, {192, 0, 3, 4, 3}},
         3,
         4,
         kMetaSideFront},
        {"duplex: 2 after the front goes on to 3, one read per block, unit sizes with extra bytes",
         256,
         4,
         3,
         duplex,
         plat::S_OK,
         {256, 256, 256, 256},
         duplexBlocks,
         3,
         4,
         kMetaSideBoth,
         {},
         {},
         {128, 160, 160},
         true,
         true,
         32},
        {"duplex without the optional interface",
         256,
         4,
         3,
         duplex,
         plat::S_OK,
         {256, 256, 256, 256},
         duplexBlocks,
         3,
         4,
         kMetaSideBoth,
         {},
         {},
         {},
         true,
         false,
         32},
        {"77 on the first read of a block takes the next block",
         256,
         3,
         3,
         {Delivers(256, {.lines = 4}, 1), Fails(77, u"small"), Delivers(64, {.lines = 1, .offset = 4}, 3)},
         plat::S_OK,
         {256, 256, 256},
         {{256, 0, 4, 0, 1}, {0, 0, 0, 0, 0}, {64, 0, 1, 4, 3}},
         3,
         2,
         kMetaSideFront},
        {"77 on the first read of the last block ends with S_OK",
         256,
         2,
         3,
         {Delivers(256, {.lines = 4}, 1), Fails(77, u"small")},
         plat::S_OK,
         {256, 256},
         {{256, 0, 4, 0, 1}, {0, 0, 0, 0, 0}},
         1,
         1,
         kMetaSideFront},
        {"a driver error in the middle of a sheet",
         256,
         2,
         3,
         {Delivers(256, {.lines = 4}, 1), Fails(0x8001, u"Paper jam")},
         plat::E_FAIL,
         {256, 256},
         {{256, 0, 4, 0, 1}, {0, 0, 0, 0, 0, 0x8001}},
         0,
         2,
         kMetaSideFront,
         {jam}},
        {"interleaved sides need room for a band of both sides",
         1024,
         2,
         3,
         {Delivers(640, {.side = u"Both", .mode = u"Duplex", .lines = 5, .linesPerSide = 2}, 1),
          Delivers(256, {.side = u"Both", .mode = u"Duplex", .lines = 2, .offset = 5, .linesPerSide = 2}, 1),
          Delivers(128, {.side = u"Both", .mode = u"Duplex", .lines = 1, .offset = 7, .linesPerSide = 2}, 3)},
         plat::S_OK,
         {1024, 384, 1024},
         {{896, 2, 7, 0, 1}, {128, 2, 1, 7, 3}},
         3,
         3,
         kMetaSideBoth,
         {},
         {},
         {},
         true},
        {"a unit below 64 bytes counts as 64",
         256,
         2,
         3,
         {Delivers(224, {.lines = 22, .bytesPerLine = 0, .width = 10, .bitsPerPixel = 8}, 1),
          Delivers(100, {.lines = 10, .offset = 22, .bytesPerLine = 0, .width = 10, .bitsPerPixel = 8}, 3)},
         plat::S_OK,
         {256, 256},
         {{224, 0, 22, 0, 1}, {100, 0, 10, 22, 3}},
         3,
         2,
         kMetaSideFront},
        {"empty reads with boundary 1 and then data",
         256,
         1,
         3,
         {Delivers(0, front2, 1), Delivers(0, front2, 1), Delivers(256, {.lines = 4}, 3)},
         plat::S_OK,
         {256, 256, 256},
         {{256, 0, 2 + 2 + 4, 0, 3}},
         3,
         3,
         kMetaSideFront},
        {"an endless run of empty reads",
         256,
         1,
         3,
         EmptyReads(101),
         plat::E_FAIL,
         std::vector<std::size_t>(101, 256),
         {{0, 0, 0, 0, 1}},
         1,
         100,
         kMetaSideFront,
         {invalid}},
        {"more bytes than the room",
         256,
         1,
         3,
         {{1, Pattern(256, 3), MetaDocument({}), 1, 300}},
         plat::E_FAIL,
         {256},
         {{0, 0, 0, 0, 0}},
         0,
         0,
         kMetaSideBoth,
         {invalid}},
        {"background data fetched once, with two calls",
         256,
         1,
         3,
         {Delivers(128, {.lines = 2, .stream = 1}, 1),
          Delivers(128, {.lines = 2, .offset = 2, .stream = 1}, 3)},
         plat::S_OK,
         {256, 128},
         {{256, 0, 4, 0, 3}},
         3,
         2,
         kMetaSideFront,
         {},
         {{0, ResultDocument(0x8005), {}, background}, {1, ResultDocument(0), {}, background}}},
        {"background data above its maximum is not fetched",
         256,
         1,
         3,
         {Delivers(256, {.lines = 4, .stream = 1}, 3)},
         plat::E_FAIL,
         {256},
         {{256, 0, 4, 0, 3}},
         3,
         1,
         kMetaSideFront,
         {u"raw_Read failed to read from the LLD: Error=0x00008009 Description="},
         {{0, ResultDocument(0x8005), {}, {}, 64u * 1024 * 1024 + 1}}},
    };
}

// Each scenario is run and checked in turn. Forget at the end of each one clears the shared state,
// so errors and records do not carry over.
TEST_F(RawReadTest, ScriptedScenarios) {
    const Bytes& background = kBackground;
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        delivered_.clear();
        plat::HRESULT hr = plat::E_UNEXPECTED;
        const auto scanner = Read(s, hr);
        EXPECT_EQ(hr, s.hr);

        std::vector<std::size_t> rooms;
        for (const ReadCall& call : driver_.readCalls)
            rooms.push_back(call.capacity);
        EXPECT_EQ(rooms, s.rooms);
        CheckBlocks(s);
        // Every byte the driver delivered reached the blocks in order.
        Bytes expected;
        // The expected byte stream joins the bytes of every successful read whose size is not
        // overridden by `reported`. It is compared only when the scenario ends with S_OK.
        for (const ReadAnswer& read : s.reads)
            if (read.ok && !read.reported)
                expected.insert(expected.end(), read.bytes.begin(), read.bytes.end());
        if (s.hr == plat::S_OK) {
            EXPECT_EQ(delivered_, expected);
        }
        EXPECT_EQ(Errors(), s.errors);
        if (s.wrapBlocks) {
            EXPECT_EQ(scanner->Double()->unitSizes, s.unitSizes);
        }

        std::vector<DriverCall> fetches;
        for (const DriverCall& call : driver_.calls)
            if (call.word == ZRNLLD_CMD_GET_BACKGROUND_DATA) fetches.push_back(call);
        // The first background fetch asks without an output buffer and with text output. The
        // second supplies a buffer exactly the size of the background data, which is 6 bytes here.
        ASSERT_EQ(fetches.size(), s.background.size());
        if (!fetches.empty()) {
            EXPECT_FALSE(fetches[0].outBuffer);
            EXPECT_TRUE(fetches[0].textOut);
        }
        if (fetches.size() > 1) {
            EXPECT_TRUE(fetches[1].outBuffer);
            EXPECT_EQ(fetches[1].outCapacity, background.size());
        }

        const Bytes& record = MetaBytes();
        const auto contents = ReadMetaBufferRecord(record);
        ASSERT_TRUE(contents);
        EXPECT_EQ(Count(contents->xml, u"<Result>"), s.results) << plat::toUtf8(contents->xml);
        EXPECT_TRUE(contents->xml.starts_with(u"<Operation")) << plat::toUtf8(contents->xml);
        EXPECT_EQ(contents->sideKind, s.sideKind);
        const Bytes front(contents->front.begin(), contents->front.end());
        // The record's front section holds the background bytes only in the scenario that fetched
        // twice. In every other scenario it is empty.
        EXPECT_EQ(front, s.background.size() == 2 ? background : Bytes{});
        // When the last scripted read fails, the record ends with that read's error Result. 0x8001
        // appears there in decimal, as 32769.
        if (s.hr == plat::E_FAIL && !s.reads.back().ok) {
            EXPECT_TRUE(
                contents->xml.ends_with(u"<Result><ErrorCode>32769</ErrorCode><Description>Paper "
                                        u"jam</Description></Result></Operation>"))
                << plat::toUtf8(contents->xml);
        }
        // The operation document the scanner kept during the call is empty once Read returns.
        EXPECT_EQ(scanner->OperationXml(), u"");
        Forget();
    }
}

// Every scenario's blocks, descriptors, record and error lines exactly as recorded.
TEST_F(RawReadTest, EveryScenarioLeavesTheRecordedBlocksAndRecord) {
    // Each scenario contributes its name, its hr in hex, its blocks as a fresh client sees them,
    // its record and its error lines. The whole text is compared with scripted_reads.txt.
    std::string text;
    for (const Scenario& s : Scenarios()) {
        plat::HRESULT hr = plat::E_UNEXPECTED;
        const auto scanner = Read(s, hr);
        const plat::ComPtr<IRasterBlocks> client = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
        ASSERT_EQ(client->SetVBuffer(raster_.get()), plat::S_OK);
        text += std::string("== ") + s.name + "\n" + plat::toUtf8(plat::FormatW(u"hr 0x%08X\n", hr)) +
                DescribeBlocks(*client.get()) + DescribeRecord(MetaBytes()) + DescribeLines(Errors());
        Forget();
    }
    ExpectGolden("scripted_reads.txt", text);
}

// Boundaries 0 and 7 are rejected before any framework object is created or any driver read is
// made. The stale "<Old/>" document is replaced with an empty Operation. The error line shows the
// boundary as eight hex digits.
TEST_F(RawReadTest, BoundaryOutsideOneToSixCreatesNoFrameworkObject) {
    MakeBlocks(256, 1);
    MakeMeta(4096);
    auto scanner = MakeLocked();
    for (const plat::LONG boundary : {0, 7}) {
        SCOPED_TRACE(boundary);
        scanner->SetOperationXml(u"<Old/>");
        EXPECT_EQ(scanner->raw_Read(rasterName_.get(), metaName_.get(), boundary),
                  ZRNHAL_E_UNKNOWN_SESSION_LEVEL);
        EXPECT_TRUE(scanner->created.empty());
        EXPECT_EQ(Errors(), Lines{plat::FormatW(u"raw_Read Unknown session level 0x%08X", boundary)});
        EXPECT_EQ(scanner->OperationXml(), u"<Operation/>");
        EXPECT_TRUE(driver_.readCalls.empty());
        Forget();
    }
}

// Without a lock, Read returns early with an empty Operation document. No objects are created, and
// the metadata buffer still reads as 4096 bytes of 0xEE.
TEST_F(RawReadTest, NotLockedAnswersWithTheOperationDocumentReset) {
    MakeBlocks(256, 1);
    MakeMeta(4096);
    auto scanner = Make<ReadScanner>();
    scanner->SetOperationXml(u"<Old/>");
    EXPECT_EQ(scanner->raw_Read(rasterName_.get(), metaName_.get(), 3), ZRNHAL_E_SCANNER_NOT_LOCKED);
    EXPECT_EQ(scanner->OperationXml(), u"<Operation/>");
    EXPECT_EQ(Errors(), Lines{u"raw_Read HAL is not locked"});
    EXPECT_TRUE(scanner->created.empty());
    EXPECT_EQ(MetaBytes(), Bytes(4096, 0xEE));
}

// Even a call rejected for the missing lock logs five lines: entry, the arguments with the
// boundary in hex, the error, and the hr in both the result line and the exit line.
TEST_F(RawReadTest, TheCallIsTracedWithItsArgumentsAndResult) {
    auto scanner = Make<ReadScanner>();
    const plat::Bstr raster(u"Raster.1"), none(u"None");
    EXPECT_EQ(scanner->raw_Read(raster.get(), none.get(), 3), ZRNHAL_E_SCANNER_NOT_LOCKED);
    EXPECT_EQ(
        logger_.texts(),
        (Lines{u"raw_Read Entered.",
               u"raw_Read: strMMRasterName = Raster.1, strMMMetaData = None, lSessionBoundary = 0x00000003",
               u"raw_Read HAL is not locked", u"raw_Read: hr = 0xE0010001",
               u"raw_Read Exited: (0xE0010001)"}));
}

// For each driver read, the callback maps the client's own view at the running offset, which is 0
// and then 128. It checks that the bytes match and that flipping the first byte is visible through
// the driver's pointer. It then restores the byte.
TEST_F(RawReadTest, TheDriverWritesStraightIntoTheClientsBlock) {
    MakeBlocks(256, 1);
    MakeMeta(64 * 1024);
    auto scanner = MakeLocked();
    driver_.scriptReads({Delivers(128, {.lines = 2}, 1), Delivers(128, {.lines = 2, .offset = 2}, 3)});
    std::vector<std::string> seen;
    std::size_t offset = 0;
    driver_.onRead = [&](const ReadCall& call, const ReadAnswer& answer) {
        // The client's own view of the block shows what the driver wrote before the service runs again,
        // and a byte the client changes shows at the driver's pointer: one memory, no copy between.
        void* view = nullptr;
        if (blocks_->MapRange(static_cast<plat::LONGLONG>(offset), 128, &view) != plat::S_OK) {
            seen.push_back("no view");
            return;
        }
        auto* client = static_cast<plat::BYTE*>(view);
        const bool same = std::equal(answer.bytes.begin(), answer.bytes.end(), client);
        client[0] ^= 0xFF;
        const bool shared = call.buffer[0] == client[0];
        client[0] ^= 0xFF;
        blocks_->UnmapRange(view);
        seen.push_back(same && shared ? "shared" : "copied");
        offset += answer.bytes.size();
    };
    EXPECT_EQ(scanner->raw_Read(rasterName_.get(), metaName_.get(), 3), plat::S_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"shared", "shared"}));
}

// An exact "None" and a null name both mean there is no metadata buffer, so the fixture's buffer
// keeps its 0xEE fill. A lowercase "none" is an ordinary mapping name and receives a record with
// one Result. A null raster name is rejected with E_INVALIDARG.
TEST_F(RawReadTest, NoneNamesNoMetadataBufferAndLowerCaseNoneIsABufferName) {
    MakeMeta(4096);
    plat::UniqueHandle lower(plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr,
                                                      plat::PAGE_READWRITE, 0, 64 * 1024, u"none"));
    ASSERT_TRUE(lower);
    auto scanner = MakeLocked();
    const plat::Bstr none(u"None"), lowerNone(u"none");
    struct Case {
        const char* what;
        plat::BSTR name;
        bool written;
    };
    const Case kCases[] = {
        {"None", none.get(), false}, {"null", nullptr, false}, {"none", lowerNone.get(), true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A buffer of its own for each call: within one process the platform keeps one holder
        // descriptor per name, which the service's closed handle leaves stale.
        MakeBlocks(256, 1);
        driver_.scriptReads({Delivers(64, {.lines = 1}, 3)});
        EXPECT_EQ(scanner->raw_Read(rasterName_.get(), c.name, 3), plat::S_OK);
        EXPECT_EQ(MetaBytes(), Bytes(4096, 0xEE));
        void* view = plat::MapViewOfFile(lower.get(), plat::FILE_MAP_READ, 0, 0, 64 * 1024);
        ASSERT_TRUE(view);
        const auto contents = ReadMetaBufferRecord({static_cast<const plat::BYTE*>(view), 64 * 1024});
        EXPECT_EQ(contents && Count(contents->xml, u"<Result>") == 1, c.written);
        plat::UnmapViewOfFile(view);
    }
    EXPECT_EQ(scanner->raw_Read(nullptr, none.get(), 3), plat::E_INVALIDARG);
}

TEST_F(RawReadTest, ARecordLargerThanTheBufferLeavesAnEmptyOne) {
    struct Case {
        plat::LONG size;
        Bytes start;  // the buffer's first bytes afterwards
    };
    // This is the header of an empty record as it is expected to appear in a 128-byte buffer: 42
    // bytes with only these four bytes nonzero.
    Bytes empty(42, 0);
    empty[0] = 40;
    empty[8] = 2;
    empty[16] = 42;
    empty[32] = 2;
    // A 128-byte buffer is too small for the record and gets the empty one, which reads back with
    // empty XML. A 16-byte buffer is smaller than the 42-byte empty record, so it is zeroed and
    // reads as holding no record.
    const Case kCases[] = {{128, empty}, {16, Bytes(16, 0)}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        MakeBlocks(256, 1);
        MakeMeta(c.size);
        // What an earlier call left: a record that would read as valid.
        Bytes stale(static_cast<std::size_t>(c.size), 0);
        WriteMetaBufferRecord(stale, u"<Old/>", {}, kMetaSideFront);
        WriteMeta(stale);
        auto scanner = MakeLocked();
        driver_.scriptReads({Delivers(64, {.lines = 1}, 3)});
        EXPECT_EQ(scanner->raw_Read(rasterName_.get(), metaName_.get(), 3), plat::E_OUTOFMEMORY);
        EXPECT_EQ(Errors(), Lines{u"raw_Read metadata record does not fit the metadata buffer"});
        const Bytes& bytes = MetaBytes();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.start.size())), c.start);
        const auto contents = ReadMetaBufferRecord(bytes);
        if (c.size >= 42) {
            ASSERT_TRUE(contents);
            EXPECT_EQ(contents->xml, u"");
        } else {
            EXPECT_FALSE(contents);
        }
        Forget();
    }
}

}  // namespace
