/*
 * Builds and parses the record at the start of a metadata buffer. PutHeader writes the five
 * little-endian words, and WriteMetaBufferRecord follows them with the XML as UTF-16LE plus its
 * zero, then the stream bytes. ReadMetaBufferRecord walks the same layout back, checking each
 * offset and size against the mapping before it makes spans into it. The side kind in the fifth
 * word comes from the Address element of the document, read through a store whose context the
 * helpers move. A document that does not parse, or has no Address, gives kind 2.
 */
#include "support/meta_buffer_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include "support/msxml6_store_stl.h"

namespace {

// Writes the low byte first: 0x0102 becomes 02, 01, then six zeros; the span must hold at least 8
// bytes.
void PutWord(std::span<plat::BYTE> at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i)
        at[i] = static_cast<plat::BYTE>(value >> (8 * i));
}

// Reads bytes in PutWord's order, so GetWord returns exactly the value PutWord wrote.
std::uint64_t GetWord(std::span<const plat::BYTE> at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

// The XML always follows the 40-byte header and the stream always follows the XML: an xmlSize of 6
// gives XML offset 40 and stream offset 46.
void PutHeader(std::span<plat::BYTE> buffer, std::uint64_t xmlSize, std::uint64_t dataSize,
               std::uint64_t sideKind) {
    PutWord(buffer.subspan(0, 8), kMetaBufferRecordHeader);
    PutWord(buffer.subspan(8, 8), xmlSize);
    PutWord(buffer.subspan(16, 8), kMetaBufferRecordHeader + xmlSize);
    PutWord(buffer.subspan(24, 8), dataSize);
    PutWord(buffer.subspan(32, 8), sideKind);
}

// Whether [offset, offset + size) lies inside `total` bytes, without overflowing.
bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t total) {
    // Testing size against total - offset after offset <= total cannot wrap: offset 10, size
    // 2^64-1, total 20 fails the second test instead of overflowing a sum.
    return offset <= total && size <= total - offset;
}

// The side kind of the Address element the store's context is on.
std::uint64_t SideKindAtAddress(MSXML6StoreSTL& store) {
    // Side is read only when ScanMode was found, so a missing ScanMode gives both sides whatever
    // Side holds.
    std::u16string mode, side;
    const bool haveMode = store.GetString(u"ScanMode", mode);
    const bool haveSide = haveMode && store.GetString(u"Side", side);
    return MetaBufferSideKindOfAddress(haveMode ? std::optional<std::u16string_view>(mode) : std::nullopt,
                                       haveSide ? std::optional<std::u16string_view>(side) : std::nullopt);
}

}  // namespace

// Two bytes per UTF-16 unit plus the two-byte zero: "ab" with 10 data bytes gives 40 + 4 + 2 + 10
// = 56.
std::uint64_t MetaBufferRecordSize(std::u16string_view xml, std::uint64_t dataSize) {
    return kMetaBufferRecordHeader + 2 * static_cast<std::uint64_t>(xml.size()) + 2 + dataSize;
}

std::uint64_t MetaBufferSideKindOfAddress(std::optional<std::u16string_view> scanMode,
                                          std::optional<std::u16string_view> side) {
    // An absent ScanMode is unequal to "Simplex" and gives both; under Simplex, anything but
    // "Back" (an absent Side too) gives front.
    if (scanMode != u"Simplex") return kMetaSideBoth;
    return side == u"Back" ? kMetaSideBack : kMetaSideFront;
}

std::uint64_t MetaBufferSideKind(std::u16string_view operationXml) {
    MSXML6StoreSTL store;
    // Copied so ParseXML gets a zero-terminated text; a store that fails to start or to parse
    // gives both sides.
    const std::u16string text(operationXml);
    if (!store.Initialize() || !store.ParseXML(text.c_str())) return kMetaSideBoth;
    return MetaBufferSideKind(store);
}

std::uint64_t MetaBufferSideKind(MSXML6StoreSTL& operation) {
    // Either a missing root or no Address at that path gives both sides.
    if (!operation.SeekRootNode() || !operation.SetContext(u"/Operation/Result/Address"))
        return kMetaSideBoth;
    return SideKindAtAddress(operation);
}

std::optional<std::uint64_t> MetaBufferSideKindOfResult(MSXML6StoreSTL& result) {
    // Unlike the Operation form, a missing Address gives nothing rather than both, so the caller
    // can tell the element was absent.
    if (!result.SeekRootNode() || !result.SetContext(u"/Result/Address")) return std::nullopt;
    return SideKindAtAddress(result);
}

bool WriteMetaBufferRecord(std::span<plat::BYTE> buffer, std::u16string_view xml,
                           std::span<const plat::BYTE> data, std::uint64_t sideKind) {
    // The size check comes before any write, so a buffer that is too small is left untouched.
    if (MetaBufferRecordSize(xml, data.size()) > buffer.size()) return false;
    const std::uint64_t xmlSize = 2 * static_cast<std::uint64_t>(xml.size()) + 2;
    PutHeader(buffer, xmlSize, data.size(), sideKind);
    std::span<plat::BYTE> text = buffer.subspan(kMetaBufferRecordHeader, xmlSize);
    // Each unit is split low byte first, giving UTF-16LE whatever the host's byte order.
    for (std::size_t i = 0; i < xml.size(); ++i) {
        text[2 * i] = static_cast<plat::BYTE>(xml[i]);
        text[2 * i + 1] = static_cast<plat::BYTE>(xml[i] >> 8);
    }
    text[xmlSize - 2] = 0;
    text[xmlSize - 1] = 0;
    // Skipped for an empty stream, so an empty span's pointer never reaches memcpy.
    if (!data.empty())
        std::memcpy(buffer.data() + kMetaBufferRecordHeader + xmlSize, data.data(), data.size());
    return true;
}

void WriteEmptyMetaBufferRecord(std::span<plat::BYTE> buffer) {
    // The empty record needs 42 bytes (header plus the two-byte zero); a smaller buffer is zeroed
    // whole instead.
    if (!WriteMetaBufferRecord(buffer, u"", {}, kMetaSideBoth)) std::fill(buffer.begin(), buffer.end(), 0);
}

// The XML size word at offset 8 is never read; the text is taken up to its zero.
std::optional<MetaBufferContents> ReadMetaBufferRecord(std::span<const plat::BYTE> mapping) {
    if (mapping.size() < kMetaBufferRecordHeader) return std::nullopt;
    const std::uint64_t xmlOffset = GetWord(mapping.subspan(0, 8));
    const std::uint64_t streamOffset = GetWord(mapping.subspan(16, 8));
    const std::uint64_t streamSize = GetWord(mapping.subspan(24, 8));
    MetaBufferContents contents;
    contents.sideKind = GetWord(mapping.subspan(32, 8));

    // The text runs to its zero; a text that reaches the end of the mapping without one is refused.
    if (!Inside(xmlOffset, 0, mapping.size())) return std::nullopt;
    bool terminated = false;
    // at + 1 < size keeps both bytes of each unit inside the mapping; a lone trailing byte ends
    // the scan without a zero.
    for (std::size_t at = static_cast<std::size_t>(xmlOffset); at + 1 < mapping.size(); at += 2) {
        const auto c = static_cast<char16_t>(mapping[at] | mapping[at + 1] << 8);
        if (c == 0) {
            terminated = true;
            break;
        }
        contents.xml.push_back(c);
    }
    if (!terminated) return std::nullopt;

    // No stream, or an unknown side kind, returns the XML with empty spans; the stream offset is
    // then never checked.
    if (streamSize == 0 || contents.sideKind > kMetaSideBoth) return contents;
    // Its readers pass the lengths on as 32-bit counts.
    if (streamSize > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
    if (!Inside(streamOffset, streamSize, mapping.size())) return std::nullopt;
    const std::span<const plat::BYTE> stream =
        mapping.subspan(static_cast<std::size_t>(streamOffset), static_cast<std::size_t>(streamSize));
    if (contents.sideKind == kMetaSideFront) {
        contents.front = stream;
    } else if (contents.sideKind == kMetaSideBack) {
        contents.back = stream;
    } else {
        // Both sides get equal halves and an odd last byte is left out: 7 bytes give front 0-2 and
        // back 3-5.
        const std::size_t half = stream.size() / 2;
        contents.front = stream.subspan(0, half);
        contents.back = stream.subspan(half, half);
    }
    return contents;
}
