#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"

// The messages of calls between processes, inside the framing of platform/ipc. Every number is
// little-endian. A message is a header (magic, version, kind, object id, interface id, method number) and
// the arguments the interface's stub or proxy writes. A receiver checks every length, count, type and bound
// before it allocates or copies anything; a message that fails a check is malformed and ends its
// connection.
namespace plat::detail {

inline constexpr std::uint32_t kRpcMagic = 0x5258444B;  // "KDXR"
inline constexpr std::uint16_t kRpcVersion = 1;
// The largest message either side sends or accepts.
inline constexpr std::uint32_t kMaxRpcMessage = 64u << 20;

enum class MessageKind : std::uint16_t { Request = 1, Reply = 2 };

// Object id 0 is the class: method kCreateInstance of IClassFactory on it creates the connection's object.
inline constexpr std::uint32_t kClassObjectId = 0;
inline constexpr std::uint32_t kCreateInstance = 3;

struct MessageHeader {
    MessageKind kind = MessageKind::Request;
    std::uint32_t objectId = 0;
    IID iid{};
    std::uint32_t method = 0;
};

// Builds one message.
class PLAT_API WireWriter final {
  public:
    explicit WireWriter(const MessageHeader& header);
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { put(v, 2); }
    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void hresult(HRESULT hr) { i32(hr); }
    void guid(const GUID& g);
    void raw(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // A flag (null or not), then the length in characters and the characters.
    void bstr(BSTR text);
    // A flag (null or not), then the value as travelVariant describes; false (nothing written) for a type
    // the wire does not carry.
    bool variant(const VARIANT* value);

    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    void put(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

// Reads one message; a read past the end or of a value out of bounds fails and marks the message bad.
class PLAT_API WireReader final {
  public:
    explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The header; false when the magic, version or kind is wrong.
    bool header(MessageHeader& header);
    bool u8(std::uint8_t& v);
    bool u16(std::uint16_t& v);
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    bool i32(std::int32_t& v);
    bool guid(GUID& g);
    // A new BSTR (null when null was sent) the caller owns.
    bool bstr(BSTR& text);
    // A flag (false: a null pointer was sent) and, when present, the value into `value` (VariantInit'ed by
    // the caller; the caller owns what it then holds).
    bool variant(bool& present, VARIANT& value);
    // True when every byte has been read: a message with bytes left over is malformed.
    bool atEnd() const { return offset_ == bytes_.size(); }

  private:
    bool take(std::size_t size, const std::uint8_t*& at);
    bool number(std::size_t size, std::uint64_t& v);
    template <class T>
    bool fixed(T& v);
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Whether the wire carries this value: VT_EMPTY, VT_I4, VT_UI4, VT_I8 and VT_BOOL travel as the type and
// the whole data part (a value written under VT_EMPTY arrives); a one-dimensional byte array
// (VT_ARRAY | VT_UI1) travels with its lower bound, features and elements. Anything else, and an array
// pointer that is no live array of this process, false.
PLAT_API bool travelsOnWire(const VARIANT& value);

}  // namespace plat::detail
