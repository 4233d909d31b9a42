/*
 * Tests PatchExifMakeModel and ExifFirstReadSize by building scanner-style JPEG heads byte by
 * byte, patching a copy in a buffer filled with 0xEE, and reading the Make and Model entries back
 * with a reader of the test's own. ScannerHeader lays out SOI, an APP1 segment holding a TIFF
 * header, one IFD and the texts behind it, and then a fixed tail. Block() serializes it, and its
 * fields can be changed first to build malformed blocks. Entry offsets count from the TIFF header,
 * which starts kTiff bytes into a block. Each test expects one of three results: texts rewritten
 * in place, texts moved behind the EXIF data with the APP1 length grown, or the block returned
 * untouched.
 */
#include "lld/core/exif_patch.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include "tests/lld/core/jpeg_codec.h"

namespace {

using Bytes = std::vector<BYTE>;

// Each room is the text plus its terminating zero, padded to a multiple of four: "Brantomel" needs
// 10 bytes and gets 12, "Telqa Orvandel" needs 15 and gets 16.
const ExifTexts kTexts{"Brantomel", "Telqa Orvandel"};  // rooms 12 and 16

// One 12-byte IFD entry; With() fills only ASCII entries (type 2) whose count includes the
// terminating zero but not the padding.
struct Entry {
    WORD tag;
    WORD type;
    DWORD count;
    DWORD offset;  // from the TIFF header
};

// A header as a scanner writes it: SOI, APP1 with the EXIF data, then the rest of the stream.
struct ScannerHeader {
    bool motorola = true;
    std::vector<Entry> entries;
    Bytes texts;  // behind the IFD
    // The bytes behind the APP1 segment, starting with a 0xFF marker; every test that moves texts
    // checks that they still follow intact.
    Bytes tail = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x01, 0xFF, 0xDA, 0x11, 0x22, 0x33};
    // When set, this is written as the APP1 length in place of the true one, to build blocks whose
    // length disagrees with their contents.
    std::optional<WORD> app1Length;

    // TIFF header (8), entry count (2), 12 bytes per entry and the next-IFD offset (4): with two
    // entries the texts start at 38.
    std::size_t TextBase() const { return 8 + 2 + 12 * entries.size() + 4; }  // from the TIFF header
    // Make and Model fields holding these texts, in this order.
    static ScannerHeader With(const std::string& make, const std::string& model, bool motorola = true) {
        ScannerHeader h;
        h.motorola = motorola;
        h.entries = {{0x010F, 2, 0, 0}, {0x0110, 2, 0, 0}};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& text = i == 0 ? make : model;
            h.entries[i].count = static_cast<DWORD>(text.size() + 1);
            // Each text starts where the previous room ended, so Make sits at TextBase() and Model
            // directly behind Make's room.
            h.entries[i].offset = static_cast<DWORD>(h.TextBase() + h.texts.size());
            h.texts.insert(h.texts.end(), text.begin(), text.end());
            h.texts.resize(h.texts.size() + ExifTextRoom(text) - text.size(), 0);
        }
        return h;
    }

    // Writes the low `width` bytes of value, most significant first in Motorola order and least
    // significant first in Intel order.
    void Put(Bytes& b, DWORD value, int width) const {
        for (int i = 0; i < width; ++i)
            b.push_back(static_cast<BYTE>(value >> (motorola ? 8 * (width - 1 - i) : 8 * i)));
    }
    // The APP1 payload, from "Exif".
    Bytes Exif() const {
        // These six signature bytes come before the TIFF header, which is why kTiff is 12 and not
        // 6.
        Bytes b = {'E', 'x', 'i', 'f', 0, 0};
        b.push_back(motorola ? 'M' : 'I');
        b.push_back(motorola ? 'M' : 'I');
        Put(b, 42, 2);
        // Offset of the only IFD, directly behind the 8-byte TIFF header.
        Put(b, 8, 4);
        Put(b, static_cast<DWORD>(entries.size()), 2);
        for (const Entry& e : entries) {
            Put(b, e.tag, 2);
            Put(b, e.type, 2);
            Put(b, e.count, 4);
            Put(b, e.offset, 4);
        }
        // A zero next-IFD offset ends the chain, and the texts follow at once, matching
        // TextBase().
        Put(b, 0, 4);
        b.insert(b.end(), texts.begin(), texts.end());
        return b;
    }
    Bytes Block() const {
        const Bytes exif = Exif();
        Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
        // The APP1 length counts its own two bytes plus the payload, but not the marker.
        const WORD length = app1Length.value_or(static_cast<WORD>(exif.size() + 2));
        b.push_back(static_cast<BYTE>(length >> 8));
        b.push_back(static_cast<BYTE>(length));
        b.insert(b.end(), exif.begin(), exif.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    }
};

constexpr std::size_t kTiff = 12;  // SOI, APP1 marker and length, "Exif\0\0"

struct Found {
    DWORD count;
    DWORD offset;
    std::string text;
};

// An entry of the EXIF data that starts at `tiff` (independent of the code under test).
std::optional<Found> ReadEntry(const Bytes& b, std::size_t tiff, WORD tag) {
    // The byte-order mark at `tiff` sets the reading order, and at() throws on any index past the
    // buffer, so a bad offset fails the test instead of reading outside it.
    const bool mm = b.at(tiff) == 'M';
    auto get = [&](std::size_t at, int width) {
        DWORD v = 0;
        for (int i = 0; i < width; ++i) {
            const DWORD byte = b.at(at + static_cast<std::size_t>(i));
            v |= mm ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
        }
        return v;
    };
    const DWORD n = get(tiff + 8, 2);
    for (DWORD i = 0; i < n; ++i) {
        const std::size_t at = tiff + 10 + 12 * i;
        if (get(at, 2) != tag) continue;
        Found f{get(at + 4, 4), get(at + 8, 4), {}};
        // Reads up to the first zero rather than `count` bytes, so an entry that keeps a count
        // larger than its new text still reads as just the new text.
        for (std::size_t k = tiff + f.offset; b.at(k) != 0; ++k)
            f.text += static_cast<char>(b[k]);
        return f;
    }
    return std::nullopt;
}

std::size_t App1Length(const Bytes& b) {
    // The length is big-endian at bytes 4 and 5, right after SOI and the APP1 marker.
    return (std::size_t{b[4]} << 8) | b[5];
}

// Patches a copy of `block` in a buffer of `capacity` bytes; the result is cut to the block's new size.
Bytes Patch(const Bytes& block, std::size_t capacity = kExifFirstBlockMinimum, const ExifTexts& t = kTexts) {
    // Bytes beyond the block are 0xEE, so any spare room the patch uses but does not write shows
    // up. The span passed in is only `capacity` long, with the first block.size() bytes in use.
    Bytes buffer(std::max(capacity, block.size()), 0xEE);
    std::copy(block.begin(), block.end(), buffer.begin());
    const std::size_t n = PatchExifMakeModel(std::span<BYTE>(buffer).first(capacity), block.size(), t);
    EXPECT_LE(n, capacity);
    buffer.resize(n);
    return buffer;
}

TEST(ExifPatch, FirstReadLeavesRoomForBothTexts) {
    EXPECT_EQ(ExifFirstReadSize(kTexts), 1472u);  // 1512 - 12 - 16 = 1484
    // The expected values fit 1512 less both rooms, rounded down to a multiple of 64. Here the
    // rooms are 8 and 256: 1512 − 264 = 1248, which rounds down to 1216. The other cases give
    // 1484, 1500 and 1504, which all round down to 1472.
    EXPECT_EQ(ExifFirstReadSize({"Telqa", std::string(255, 'm')}), 1216u);
    EXPECT_EQ(ExifFirstReadSize({"Telqa", "KDX"}), 1472u);  // 1500
    EXPECT_EQ(ExifFirstReadSize({"", ""}), 1472u);
}

TEST(ExifPatch, FieldsLongEnoughAreRewrittenInPlace) {
    for (bool motorola : {true, false}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        // Rooms of 12 and 24 hold the 10 bytes of Brantomel and the 15 of the new model, so
        // nothing moves and the block keeps its size.
        const ScannerHeader h = ScannerHeader::With("OldMaker123", std::string(23, 'm'), motorola);  // 12, 24
        const Bytes before = h.Block();
        const Bytes after = Patch(before);
        ASSERT_EQ(after.size(), before.size());
        Bytes expected = before;
        const std::size_t make = kTiff + h.entries[0].offset, model = kTiff + h.entries[1].offset;
        // The ten bytes include the terminating zero, and the padding behind it was already zero,
        // so only the text bytes differ.
        std::copy_n("Brantomel", 10, expected.begin() + static_cast<std::ptrdiff_t>(make));
        std::copy_n("Telqa Orvandel", 15, expected.begin() + static_cast<std::ptrdiff_t>(model));
        EXPECT_EQ(after, expected);  // counts, offsets and length stay
    }
}

TEST(ExifPatch, ShortFieldsMoveBehindTheExifData) {
    for (bool motorola : {true, false}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        // Make short (room 4 < 12), Model long enough (24 >= 16): only Make moves.
        const ScannerHeader h = ScannerHeader::With("AB", std::string(20, 'm'), motorola);
        const Bytes before = h.Block();
        const Bytes after = Patch(before);
        // e is the end of the APP1 segment, where the tail starts; moved texts are inserted here
        // and the tail shifts back.
        const std::size_t e = before.size() - h.tail.size();
        // 12 is Brantomel's room, not its 10-byte length.
        ASSERT_EQ(after.size(), before.size() + 12);
        EXPECT_EQ(App1Length(after), App1Length(before) + 12);
        const auto make = ReadEntry(after, kTiff, 0x010F);
        ASSERT_TRUE(make);
        EXPECT_EQ(make->count, 10u);
        // Offsets are TIFF-relative, so the moved Make points at e − kTiff.
        EXPECT_EQ(make->offset, e - kTiff);
        EXPECT_EQ(make->text, "Brantomel");
        const auto model = ReadEntry(after, kTiff, 0x0110);
        EXPECT_EQ(model->offset, h.entries[1].offset);
        // Model stays in place with its old count of 21 (20 characters plus the zero).
        EXPECT_EQ(model->count, 21u);
        EXPECT_EQ(model->text, "Telqa Orvandel");
        // The moved room is zero behind the text, and the rest of the stream follows intact.
        EXPECT_EQ(Bytes(after.begin() + e + 9, after.begin() + e + 12), Bytes(3, 0));
        EXPECT_EQ(Bytes(after.end() - static_cast<std::ptrdiff_t>(h.tail.size()), after.end()), h.tail);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), Bytes(before.begin(), before.begin() + 4));
    }
    // Both short: Make first, then Model right behind it.
    const ScannerHeader both = ScannerHeader::With("A", "B");
    const Bytes before = both.Block();
    const std::size_t e = before.size() - both.tail.size();
    const Bytes after = Patch(before);
    // Both rooms are appended: 12 for Make and 16 for Model.
    ASSERT_EQ(after.size(), before.size() + 28);
    EXPECT_EQ(App1Length(after), App1Length(before) + 28);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x010F)->offset, e - kTiff);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->offset, e - kTiff + 12);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->count, 15u);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->text, "Telqa Orvandel");
}

TEST(ExifPatch, TheEntrySearchGoesByteByByteAndSkipsOtherTags) {
    ScannerHeader h = ScannerHeader::With("Old", "Old");
    // This entry points at Make's text, so the rewrite only lands correctly if Make and Model are
    // found by tag past it.
    h.entries.insert(h.entries.begin(), Entry{0x0131, 2, 4, 0});  // Software, before Make
    // One more entry moves TextBase back 12 bytes, so the existing text offsets move with it.
    for (std::size_t i = 1; i < 3; ++i)
        h.entries[i].offset += 12;
    h.entries[0].offset = h.entries[1].offset;
    const Bytes after = Patch(h.Block());
    EXPECT_EQ(ReadEntry(after, kTiff, 0x010F)->text, "Brantomel");
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->text, "Telqa Orvandel");
}

// A complete file from the JPEG library with the scanner's EXIF data: its first block, read short and
// patched, followed by the rest, still decodes to the same pixels and carries the new texts.
TEST(ExifPatch, PatchedScannerFileStillDecodes) {
    const ScannerHeader h = ScannerHeader::With("Scanner Maker Of Old", "X1");  // Make in place, Model moves
    const auto pixels = kdx::testing::TestPixels(96, 64, 3);
    const auto file = kdx::testing::EncodeJpeg(pixels, {.width = 96,
                                                        .height = 64,
                                                        .components = 3,
                                                        .luminance = kdx::testing::kStandardLuminance,
                                                        .chrominance = kdx::testing::kStandardChrominance,
                                                        .app1 = h.Exif()});
    const auto reference = kdx::testing::DecodeJpeg(file);
    ASSERT_TRUE(reference);
    // Only the first read, cut at ExifFirstReadSize, is patched; the rest of the file is appended
    // afterwards.
    const std::size_t first = ExifFirstReadSize(kTexts);
    ASSERT_GT(file.size(), first);
    Bytes stream = Patch(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(first)));
    // Only Model's room of 16 is added, since Make fits in place.
    EXPECT_EQ(stream.size(), first + 16);
    stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(first), file.end());
    std::string error;
    const auto decoded = kdx::testing::DecodeJpeg(stream, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->warnings, 0);
    EXPECT_EQ(decoded->pixels, reference->pixels);
    Bytes app1 = {0, 0, 0, 0, 0, 0};  // the library hands the data without marker and length
    app1.insert(app1.end(), decoded->app1.begin(), decoded->app1.end());
    // The six leading bytes put the TIFF header at 12, as in a block.
    EXPECT_EQ(ReadEntry(app1, 12, 0x010F)->text, "Brantomel");
    EXPECT_EQ(ReadEntry(app1, 12, 0x0110)->text, "Telqa Orvandel");
}

// Blocks from a scanner that cannot be trusted: every case stays inside the buffer; those that cannot be
// rewritten soundly come back byte for byte.
TEST(ExifPatch, HostileBlocksNeverReachOutside) {
    const ScannerHeader good = ScannerHeader::With("AB", "CD");
    const Bytes goodBlock = good.Block();
    const std::size_t e = goodBlock.size() - good.tail.size();
    struct Case {
        const char* name;
        Bytes block;
        std::size_t capacity;
        bool unchanged;
    };
    auto mutate = [&](auto change) {
        ScannerHeader h = good;
        change(h);
        return h.Block();
    };
    Bytes noMarker = goodBlock;
    // Byte 3 is the second byte of the APP1 marker; 0xE0 turns it into APP0.
    noMarker[3] = 0xE0;
    // The EXIF signature sits at offset 0, with no SOI, marker or length before it.
    Bytes earlyExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF};
    Bytes bigLength = mutate([](ScannerHeader& h) { h.app1Length = 0x1000; });
    // Ends 5 bytes into the IFD, covering its entry count and part of the first entry.
    Bytes truncated(goodBlock.begin(), goodBlock.begin() + static_cast<std::ptrdiff_t>(kTiff + 8 + 5));
    const Case cases[] = {
        {"no EXIF at all", Bytes(200, 0x11), kExifFirstBlockMinimum, true},
        {"EXIF without APP1 marker", noMarker, kExifFirstBlockMinimum, true},
        {"EXIF at the very start", earlyExif, kExifFirstBlockMinimum, true},
        {"APP1 too short for the IFD", mutate([](ScannerHeader& h) { h.app1Length = 10; }),
         kExifFirstBlockMinimum, true},
        {"APP1 cut inside the IFD", truncated, kExifFirstBlockMinimum, true},
        {"APP1 length past the block, no 0xFF behind", Bytes(bigLength.begin(), bigLength.begin() + e),
         kExifFirstBlockMinimum, true},
        {"no spare room in the buffer", goodBlock, goodBlock.size(), true},
        {"APP1 length past the block", bigLength, kExifFirstBlockMinimum, false},
        {"Make offset far outside", mutate([](ScannerHeader& h) { h.entries[0].offset = 0xFFFFFFF0; }),
         kExifFirstBlockMinimum, false},
        {"Model text crossing the end", mutate([&](ScannerHeader& h) {
             // Starts two bytes before the end of the EXIF data with a count of 40, so the text
             // would run into the tail.
             h.entries[1] = {0x0110, 2, 40, static_cast<DWORD>(e - kTiff - 2)};
         }),
         kExifFirstBlockMinimum, false},
        {"huge counts", mutate([](ScannerHeader& h) {
             // Counts of 0xFFFFFFFF on both entries; the block is still expected to be patched.
             h.entries[0].count = 0xFFFFFFFF;
             h.entries[1].count = 0xFFFFFFFF;
         }),
         kExifFirstBlockMinimum, false},
        {"huge count and offset", mutate([](ScannerHeader& h) {
             h.entries[0] = {0x010F, 2, 0xFFFFFFFF, 0xFFFFFFFF};
         }),
         kExifFirstBlockMinimum, false},
        {"entries cut by the end", mutate([](ScannerHeader& h) { h.texts.clear(); }), kExifFirstBlockMinimum,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks that cannot be rewritten must come back unchanged and the others must differ,
        // while Patch's EXPECT_LE keeps every result within capacity.
        const Bytes after = Patch(c.block, c.capacity);
        if (c.unchanged)
            EXPECT_EQ(after, c.block);
        else
            EXPECT_NE(after, c.block);
    }
}

TEST(ExifPatch, EntriesThatCannotBeTrustedAreRewrittenBehindTheData) {
    // An offset outside the EXIF data is never written through; the text moves behind the data instead.
    ScannerHeader h = ScannerHeader::With(std::string(20, 'x'), std::string(20, 'y'));
    // This offset points far outside the data, so Make is written behind the EXIF data and grows
    // the block by its room of 12.
    h.entries[0].offset = 0xFFFFFFF0;
    h.entries[1].count = 0xFFFFFFFF;  // in place: the count is only a lower bound for the room
    const Bytes before = h.Block();
    const std::size_t e = before.size() - h.tail.size();
    const Bytes after = Patch(before);
    ASSERT_EQ(after.size(), before.size() + 12);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x010F)->offset, e - kTiff);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x010F)->text, "Brantomel");
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->count, 0xFFFFFFFFu);
    EXPECT_EQ(ReadEntry(after, kTiff, 0x0110)->text, "Telqa Orvandel");
    // A missing Make is not added; Model is still rewritten.
    ScannerHeader onlyModel = ScannerHeader::With("Old", "Old");
    // Retagged as Software, which leaves no Make entry.
    onlyModel.entries[0].tag = 0x0131;
    const Bytes patched = Patch(onlyModel.Block());
    // Only Model's room of 16 is appended; Software keeps its text.
    EXPECT_EQ(patched.size(), onlyModel.Block().size() + 16);
    EXPECT_EQ(ReadEntry(patched, kTiff, 0x0131)->text, "Old");
    EXPECT_EQ(ReadEntry(patched, kTiff, 0x0110)->text, "Telqa Orvandel");
    // The APP1 length cannot pass 65535.
    ScannerHeader big = ScannerHeader::With("A", "B");
    // The fixed part of the payload is Exif().size() minus the texts, so the texts are sized to
    // make payload plus 2 length bytes exactly 65535.
    big.texts.resize(65535 - 2 - (big.Exif().size() - big.texts.size()), 0);
    const Bytes bigBlock = big.Block();
    ASSERT_EQ(App1Length(bigBlock), 65535u);
    // Even with 100 spare bytes, moving both short texts would push the length past 65535, so the
    // block comes back unchanged.
    EXPECT_EQ(Patch(bigBlock, bigBlock.size() + 100), bigBlock);
}

}  // namespace
