#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include "platform/base/types.h"

class MSXML6StoreSTL;

// The record the HAL service writes at offset 0 of a client's metadata buffer after each IZRNHAL::Read,
// and which the client reads back: five 64-bit little-endian words (XML offset, XML size, stream offset,
// stream size, side kind), the `Operation` document as UTF-16LE with its terminating zero, then the
// driver's background data. Writer and reader live together so that the service and its clients cannot
// disagree on a byte.

inline constexpr std::size_t kMetaBufferRecordHeader = 40;

// Side kinds of the stream data: the front of a simplex sheet, its back, or both sides in halves.
inline constexpr std::uint64_t kMetaSideFront = 0;
inline constexpr std::uint64_t kMetaSideBack = 1;
inline constexpr std::uint64_t kMetaSideBoth = 2;

// The bytes a record of `xml` and `dataSize` bytes of stream data takes.
std::uint64_t MetaBufferRecordSize(std::u16string_view xml, std::uint64_t dataSize);

// The side kind of an Address element with these ScanMode and Side texts (nothing: no such element).
std::uint64_t MetaBufferSideKindOfAddress(std::optional<std::u16string_view> scanMode,
                                          std::optional<std::u16string_view> side);
// The side kind of an `Operation` document: from its first /Operation/Result/Address, 0 for
// "Simplex" with a Side other than "Back", 1 for "Simplex" and "Back", 2 otherwise (also without one).
std::uint64_t MetaBufferSideKind(std::u16string_view operationXml);
// The same of the document a store holds, without parsing its text again; the store's context moves.
std::uint64_t MetaBufferSideKind(MSXML6StoreSTL& operation);
// The side kind one driver document held by a store gives from its /Result/Address, nothing without one;
// the store's context moves.
std::optional<std::uint64_t> MetaBufferSideKindOfResult(MSXML6StoreSTL& result);

// Writes the record into `buffer`; false, with nothing written, when it does not fit.
bool WriteMetaBufferRecord(std::span<plat::BYTE> buffer, std::u16string_view xml,
                           std::span<const plat::BYTE> data, std::uint64_t sideKind);

// Writes the record of no document (a lone terminating zero, no stream, side kind 2), so that a record of
// an earlier call is never read as this one's; zeros over a buffer too small even for that.
void WriteEmptyMetaBufferRecord(std::span<plat::BYTE> buffer);

// What a client takes from a record: the XML up to its zero (its recorded size is not used) and the
// stream data by side kind (0 all to the front, 1 all to the back, 2 split in halves, any other kind
// none). The spans point into the mapping.
struct MetaBufferContents {
    std::u16string xml;
    std::uint64_t sideKind = 0;
    std::span<const plat::BYTE> front;
    std::span<const plat::BYTE> back;
};

// Reads the record of a mapping; nothing when a field points outside it (the header does not fit, the
// XML has no zero inside it, or the stream to be passed reaches past its end or beyond INT32_MAX bytes).
std::optional<MetaBufferContents> ReadMetaBufferRecord(std::span<const plat::BYTE> mapping);
