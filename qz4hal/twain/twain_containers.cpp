/*
 * Reads and writes the byte layouts of TWAIN capability containers. Each layout starts with a
 * 2-byte ItemType. It is followed by a single item (ONEVALUE), a TW_RANGE, or NumItems items after
 * a 6-byte (ARRAY) or 14-byte (ENUMERATION) header. Every read goes through memcpy at a byte
 * offset, after a size check on the span. A result of 0 means success, and the kTwainResult codes
 * report failures. Numbers decode into CTWAINNumber and strings into std::string. Only ONEVALUE,
 * ARRAY and ENUMERATION can be encoded, each with a single item.
 */
#include "qz4hal/twain/twain_containers.h"

#include <cstring>

namespace {

// The copy makes no assumption about alignment, but the caller must have checked that sizeof(T)
// bytes lie at `at`.
template <typename T>
T read(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <typename T>
void write(std::span<std::uint8_t> bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// In the TWAIN type numbering, the numeric types are those up to TWTY_FIX32, and the string types
// run from TWTY_STR32 to TWTY_STR255.
bool isNumeric(TW_UINT16 type) {
    return type <= TWTY_FIX32;
}
bool isText(TW_UINT16 type) {
    return type >= TWTY_STR32 && type <= TWTY_STR255;
}

// Only the ARRAY and ENUMERATION values index this table. 6 is ItemType plus NumItems. 14 adds
// CurrentIndex and DefaultIndex.
constexpr std::size_t kListHeader[] = {0, 0, 0, 6, 14};  // by container kind: ARRAY 3, ENUMERATION 4

// The item list of an ARRAY or ENUMERATION after the count checks: NumItems, and whether all items lie
// inside the bytes.
struct ItemList {
    TW_UINT32 count = 0;
    TW_UINT32 currentIndex = 0;
    std::size_t offset = 0;
};

TW_UINT32 itemList(TW_UINT16 conType, std::span<const std::uint8_t> bytes, std::size_t itemSize,
                   ItemList& list) {
    const std::size_t header = kListHeader[conType];
    if (bytes.size() < header) return kTwainResultBadValue;
    list.count = read<TW_UINT32>(bytes, 2);
    list.currentIndex = conType == TWON_ENUMERATION ? read<TW_UINT32>(bytes, 6) : 0;
    list.offset = header;
    // A count of 0xFFFFFFFF is reported as low memory instead of as a bad value.
    if (list.count == 0xFFFFFFFF) return kTwainResultLowMemory;
    // Dividing the room by the item size avoids overflow in count × itemSize. For example, 11
    // bytes of an ARRAY of 2-byte items leave (11 − 6) / 2 = 2, so a NumItems of 3 fails.
    if ((bytes.size() - header) / itemSize < list.count) return kTwainResultBadValue;
    return 0;
}

}  // namespace

// Reads only as many bytes as the type has. A BOOL becomes 0 or 1 from its 16 bits. Any other type
// gives false and leaves `value` unchanged.
bool DecodeTwainItem(TW_UINT16 type, const std::uint8_t* at, CTWAINNumber& value) {
    const std::span<const std::uint8_t> bytes(at, 4);
    switch (type) {
        case TWTY_INT8:
            value = CTWAINNumber(static_cast<std::int8_t>(at[0]));
            return true;
        case TWTY_UINT8:
            value = CTWAINNumber(at[0]);
            return true;
        case TWTY_INT16:
            value = CTWAINNumber(read<std::int16_t>(bytes, 0));
            return true;
        case TWTY_UINT16:
            value = CTWAINNumber(read<std::uint16_t>(bytes, 0));
            return true;
        case TWTY_INT32:
            value = CTWAINNumber(read<std::int32_t>(bytes, 0));
            return true;
        case TWTY_UINT32:
            value = CTWAINNumber(read<std::uint32_t>(bytes, 0));
            return true;
        case TWTY_BOOL:
            value = CTWAINNumber(read<std::uint16_t>(bytes, 0) != 0 ? 1 : 0);
            return true;
        case TWTY_FIX32:
            value = CTWAINNumber::FromFix32(read<TW_FIX32>(bytes, 0));
            return true;
        default:
            return false;
    }
}

TW_UINT32 DecodeTwainCurrent(TW_UINT16 conType, std::span<const std::uint8_t> bytes, CTWAINNumber& value,
                             TW_UINT16& itemType) {
    if (bytes.size() < 2) return kTwainResultBadValue;
    itemType = read<TW_UINT16>(bytes, 0);
    if (!isNumeric(itemType)) return kTwainResultBadValue;
    const std::size_t itemSize = twainItemSize(itemType);
    switch (conType) {
        case TWON_ONEVALUE:
            if (bytes.size() < 2 + itemSize) return kTwainResultBadValue;
            DecodeTwainItem(itemType, bytes.data() + 2, value);
            return 0;
        case TWON_RANGE:
            if (bytes.size() < sizeof(TW_RANGE)) return kTwainResultBadValue;
            // A RANGE's current value is its CurrentValue field. An ARRAY has no current index, so
            // its first item is used, and an empty ARRAY fails.
            DecodeTwainItem(itemType, bytes.data() + offsetof(TW_RANGE, CurrentValue), value);
            return 0;
        case TWON_ARRAY:
        case TWON_ENUMERATION: {
            ItemList list;
            if (itemList(conType, bytes, itemSize, list) != 0) return kTwainResultBadValue;
            if (list.count == 0 || list.currentIndex >= list.count) return kTwainResultBadValue;
            // For example, an ENUMERATION of 2-byte items with CurrentIndex 2 reads at 14 + 2 × 2
            // = 18.
            DecodeTwainItem(itemType, bytes.data() + list.offset + list.currentIndex * itemSize, value);
            return 0;
        }
        default:
            return kTwainResultBadValue;
    }
}

TW_UINT32 DecodeTwainValues(TW_UINT16 conType, std::span<const std::uint8_t> bytes, TwainCapValues& out) {
    out.values.clear();
    if (bytes.size() < 2) return kTwainResultBadValue;
    out.itemType = read<TW_UINT16>(bytes, 0);
    if (!isNumeric(out.itemType)) return kTwainResultBadValue;
    const std::size_t itemSize = twainItemSize(out.itemType);
    CTWAINNumber value;
    switch (conType) {
        case TWON_ONEVALUE:
            if (bytes.size() < 2 + itemSize) return kTwainResultBadValue;
            DecodeTwainItem(out.itemType, bytes.data() + 2, value);
            out.values.push_back(value);
            return 0;
        case TWON_ARRAY:
        case TWON_ENUMERATION: {
            ItemList list;
            // The code from itemList is passed on as it is, so low memory stays distinct here. An
            // empty ARRAY succeeds with no values, but an empty ENUMERATION fails.
            if (const TW_UINT32 r = itemList(conType, bytes, itemSize, list)) return r;
            if (conType == TWON_ENUMERATION && list.count == 0) return kTwainResultBadValue;
            for (TW_UINT32 i = 0; i < list.count; ++i) {
                DecodeTwainItem(out.itemType, bytes.data() + list.offset + i * itemSize, value);
                out.values.push_back(value);
            }
            return 0;
        }
        case TWON_RANGE: {
            if (bytes.size() < sizeof(TW_RANGE)) return kTwainResultBadValue;
            CTWAINNumber min, max, step, current;
            DecodeTwainItem(out.itemType, bytes.data() + offsetof(TW_RANGE, MinValue), min);
            DecodeTwainItem(out.itemType, bytes.data() + offsetof(TW_RANGE, MaxValue), max);
            DecodeTwainItem(out.itemType, bytes.data() + offsetof(TW_RANGE, StepSize), step);
            DecodeTwainItem(out.itemType, bytes.data() + offsetof(TW_RANGE, CurrentValue), current);
            const std::int64_t lo = min.Value(), hi = max.Value(), by = step.Value(), at = current.Value();
            if (at < lo || at > hi || by <= 0) return kTwainResultBadValue;
            // The points are anchored on the current value, not on the minimum. For example, min
            // 0, max 10, step 3 and current 4 give first = 4 − 1 × 3 = 1 and last = 4 + 2 × 3 =
            // 10, so the values are 1, 4, 7 and 10.
            const std::int64_t first = at - (at - lo) / by * by;
            const std::int64_t last = at + (hi - at) / by * by;
            // The point count is capped before any value is added, so a wide range with a small
            // step fails instead of growing the vector.
            if (static_cast<std::uint64_t>((last - first) / by) + 1 > kTwainMaxRangePoints)
                return kTwainResultBadValue;
            for (std::int64_t v = first; v <= last; v += by)
                out.values.emplace_back(v, current.IsFixed());
            return 0;
        }
        default:
            return kTwainResultBadValue;
    }
}

// The longest text that each string type holds. 0 means the type is not a string type.
std::size_t TwainTextLimit(TW_UINT16 itemType) {
    switch (itemType) {
        case TWTY_STR32:
            return 32;
        case TWTY_STR64:
            return 64;
        case TWTY_STR128:
            return 128;
        case TWTY_STR255:
            return 255;
        default:
            return 0;
    }
}

TW_UINT32 DecodeTwainTexts(TW_UINT16 conType, std::span<const std::uint8_t> bytes, bool oneValueOnly,
                           std::vector<std::string>& texts, TW_UINT16& itemType, TW_UINT32& currentIndex) {
    texts.clear();
    currentIndex = 0;
    if (bytes.size() < 2) return kTwainResultBadValue;
    itemType = read<TW_UINT16>(bytes, 0);
    if (!isText(itemType)) return kTwainResultBadValue;
    const std::size_t itemSize = twainItemSize(itemType);
    const std::size_t limit = TwainTextLimit(itemType);
    auto text = [&](std::size_t at) {
        const char* chars = reinterpret_cast<const char*>(bytes.data() + at);
        // strnlen stops at the limit, so an item with no terminating zero still yields at most
        // `limit` characters.
        texts.emplace_back(chars, strnlen(chars, limit));
    };
    if (conType == TWON_ONEVALUE) {
        if (bytes.size() < 2 + itemSize) return kTwainResultBadValue;
        text(2);
        return 0;
    }
    // ONEVALUE is handled above even when oneValueOnly is set. Every other form then fails.
    if (oneValueOnly || (conType != TWON_ARRAY && conType != TWON_ENUMERATION)) return kTwainResultBadValue;
    ItemList list;
    if (const TW_UINT32 r = itemList(conType, bytes, itemSize, list)) return r;
    if (conType == TWON_ENUMERATION && list.count == 0) return kTwainResultBadValue;
    for (TW_UINT32 i = 0; i < list.count; ++i)
        text(list.offset + i * itemSize);
    // An ARRAY reports 0, and an ENUMERATION reports its CurrentIndex as read.
    currentIndex = list.currentIndex;
    return 0;
}

// The item is built first, so an unsupported item type fails before `out` is touched. The 8-bit
// and 16-bit types are cut down from ToInt16.
TW_UINT32 EncodeTwainContainer(TW_UINT16 itemType, TW_UINT16 conType, bool emptyArray,
                               const CTWAINNumber& number,
                               std::span<std::uint8_t, kTwainSetContainerSize> out) {
    std::uint8_t item[4] = {};
    switch (itemType) {
        case TWTY_INT8:
        case TWTY_UINT8:
            item[0] = static_cast<std::uint8_t>(number.ToInt16());
            break;
        case TWTY_INT16:
        case TWTY_UINT16:
            write(std::span<std::uint8_t>(item), 0, static_cast<std::uint16_t>(number.ToInt16()));
            break;
        case TWTY_BOOL:
            write(std::span<std::uint8_t>(item), 0, std::uint16_t{number.Value() != 0});
            break;
        case TWTY_FIX32:
            write(std::span<std::uint8_t>(item), 0, number.ToFix32());
            break;
        case TWTY_INT32:
        case TWTY_UINT32:
            write(std::span<std::uint8_t>(item), 0, number.ToInt32());
            break;
        default:
            return kTwainResultBadValue;
    }
    // Zero-filling leaves every unused byte, and an ENUMERATION's CurrentIndex and DefaultIndex,
    // at 0.
    std::memset(out.data(), 0, out.size());
    write(std::span<std::uint8_t>(out), 0, itemType);
    switch (conType) {
        case TWON_ONEVALUE:
            // TW_ONEVALUE's Item field is 32 bits, so all 4 bytes are copied whatever the type's
            // size.
            std::memcpy(out.data() + 2, item, 4);
            return 0;
        case TWON_ARRAY:
            write(std::span<std::uint8_t>(out), 2, TW_UINT32{emptyArray ? 0u : 1u});
            if (!emptyArray) std::memcpy(out.data() + 6, item, twainItemSize(itemType));
            return 0;
        case TWON_ENUMERATION:
            // NumItems is 1 either way. With emptyArray the item stays zero. A RANGE gets BadValue
            // after the ItemType has already been written.
            write(std::span<std::uint8_t>(out), 2, TW_UINT32{1});
            if (!emptyArray) std::memcpy(out.data() + 14, item, twainItemSize(itemType));
            return 0;
        default:
            return kTwainResultBadValue;
    }
}
