/*
 * Encodes and decodes call messages as little-endian bytes. WireWriter appends the header fields,
 * then whatever arguments a stub or proxy writes. WireReader reads them back in the same order
 * through take(), which checks every size against the bytes left; after one failure every later
 * read fails and atEnd() stays false. Strings travel as a presence flag, a count of UTF-16 units
 * and the units. Variants travel as a flag and a type, then either the whole data part or a byte
 * array's lower bound, features, count and bytes.
 */
#include "platform/com/rpc_wire.h"

#include <cstring>
#include <limits>

namespace plat::detail {
namespace {

constexpr VARTYPE kByteArray = VT_ARRAY | VT_UI1;
// Every scalar type sends this many bytes, so a VT_BOOL costs as much on the wire as a VT_I8.
constexpr std::size_t kDataPart = sizeof(VARIANT::dataPart);

bool isScalar(VARTYPE vt) {
    return vt == VT_EMPTY || vt == VT_I4 || vt == VT_UI4 || vt == VT_I8 || vt == VT_BOOL;
}

}  // namespace

bool travelsOnWire(const VARIANT& value) {
    if (isScalar(value.vt)) return true;
    // The pointer is looked up before it is read through: a callee may have left anything in the data part.
    return value.vt == kByteArray && safeArrayIsLive(value.parray) && SafeArrayGetDim(value.parray) == 1 &&
           SafeArrayGetElemsize(value.parray) == 1;
}

// The field order must match WireReader::header exactly.
WireWriter::WireWriter(const MessageHeader& header) {
    u32(kRpcMagic);
    u16(kRpcVersion);
    u16(static_cast<std::uint16_t>(header.kind));
    u32(header.objectId);
    guid(header.iid);
    u32(header.method);
}

void WireWriter::guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    // Data4 is already a byte array, so it is copied as it is with no byte order applied.
    raw(g.Data4);
}

void WireWriter::bstr(BSTR text) {
    u8(text ? 1 : 0);
    if (!text) return;
    const std::u16string_view view = bstrView(text);
    u32(static_cast<std::uint32_t>(view.size()));
    for (const char16_t c : view)
        u16(c);
}

bool WireWriter::variant(const VARIANT* value) {
    // The check comes before the flag, so a type the wire refuses is refused before the flag or
    // type is written.
    if (value && !travelsOnWire(*value)) return false;
    u8(value ? 1 : 0);
    if (!value) return true;
    u16(value->vt);
    if (isScalar(value->vt)) {
        raw(value->dataPart);
        return true;
    }
    const SAFEARRAY* array = value->parray;
    ULONG count = 0;
    if (FAILED(safeArrayElementCount(array, &count))) return false;
    // A negative lower bound travels as its two's-complement bits; the reader passes them back as
    // a LONG.
    u32(static_cast<std::uint32_t>(array->rgsabound[0].lLbound));
    u16(array->fFeatures);
    // The count comes from safeArrayElementCount, which is checked against the allocation, and the
    // elements are single bytes, so the raw copy below reads no more than the array holds.
    u32(count);
    raw({static_cast<const std::uint8_t*>(array->pvData), count});
    return true;
}

bool WireReader::take(std::size_t size, const std::uint8_t*& at) {
    // Two comparisons instead of offset_ + size, which could overflow. With 10 bytes and offset 8,
    // a 4-byte read fails because 4 > 2.
    if (offset_ > bytes_.size() || size > bytes_.size() - offset_) {
        offset_ = bytes_.size() + 1;  // stays bad: atEnd() is false from now on
        return false;
    }
    at = bytes_.data() + offset_;
    offset_ += size;
    return true;
}

bool WireReader::number(std::size_t size, std::uint64_t& v) {
    const std::uint8_t* at;
    if (!take(size, at)) return false;
    v = 0;
    for (std::size_t i = 0; i < size; ++i)
        v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return true;
}

template <class T>
bool WireReader::fixed(T& v) {
    std::uint64_t n;
    if (!number(sizeof(T), n)) return false;
    v = static_cast<T>(n);
    return true;
}

bool WireReader::u8(std::uint8_t& v) {
    return fixed(v);
}

bool WireReader::u16(std::uint16_t& v) {
    return fixed(v);
}

bool WireReader::u32(std::uint32_t& v) {
    return fixed(v);
}

bool WireReader::u64(std::uint64_t& v) {
    return number(8, v);
}

bool WireReader::i32(std::int32_t& v) {
    std::uint32_t n;
    if (!u32(n)) return false;
    // The bits are kept: 0xFFFFFFFF reads as -1.
    v = static_cast<std::int32_t>(n);
    return true;
}

bool WireReader::guid(GUID& g) {
    const std::uint8_t* at;
    if (!u32(g.Data1) || !u16(g.Data2) || !u16(g.Data3) || !take(sizeof g.Data4, at)) return false;
    std::memcpy(g.Data4, at, sizeof g.Data4);
    return true;
}

bool WireReader::header(MessageHeader& header) {
    std::uint32_t magic;
    std::uint16_t version, kind;
    if (!u32(magic) || !u16(version) || !u16(kind) || !u32(header.objectId) || !guid(header.iid) ||
        !u32(header.method))
        return false;
    // Only kinds 1 and 2 pass, so the cast to MessageKind below never makes an unnamed value.
    if (magic != kRpcMagic || version != kRpcVersion ||
        (kind != static_cast<std::uint16_t>(MessageKind::Request) &&
         kind != static_cast<std::uint16_t>(MessageKind::Reply)))
        return false;
    header.kind = static_cast<MessageKind>(kind);
    return true;
}

bool WireReader::bstr(BSTR& text) {
    text = nullptr;
    std::uint8_t present;
    // A flag other than 0 or 1 is malformed.
    if (!u8(present) || present > 1) return false;
    if (!present) return true;
    std::uint32_t length;
    const std::uint8_t* at;
    // Checked against what is there before anything is allocated.
    if (!u32(length) || length > (bytes_.size() - offset_) / 2 || !take(std::size_t{length} * 2, at))
        return false;
    // The length was bounded by the bytes left (10 bytes allow at most 5 characters), so this
    // allocation never exceeds what the message carries.
    text = SysAllocStringLen(nullptr, length);
    if (!text) return false;
    for (std::uint32_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
    return true;
}

bool WireReader::variant(bool& present, VARIANT& value) {
    std::uint8_t flag;
    if (!u8(flag) || flag > 1) return false;
    present = flag == 1;
    if (!present) return true;
    std::uint16_t vt;
    if (!u16(vt)) return false;
    const std::uint8_t* at;
    if (isScalar(vt)) {
        if (!take(kDataPart, at)) return false;
        value.vt = vt;
        std::memcpy(value.dataPart, at, kDataPart);
        return true;
    }
    // Any type other than a scalar or a byte array is malformed.
    if (vt != kByteArray) return false;
    std::uint32_t lowerBound, count;
    std::uint16_t features;
    if (!u32(lowerBound) || !u16(features) || !u32(count) || count > bytes_.size() - offset_ ||
        !take(count, at))
        return false;
    // The features are kept as sent; the block is ours whatever they say (SafeArrayDestroy frees it).
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, static_cast<LONG>(lowerBound), count);
    // On failure `value` is left untouched, so the caller owns nothing new.
    if (!array) return false;
    array->fFeatures = features;
    if (count) std::memcpy(array->pvData, at, count);
    value.vt = vt;
    value.parray = array;
    return true;
}

}  // namespace plat::detail
