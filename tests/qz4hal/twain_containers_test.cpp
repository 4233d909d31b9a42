/*
 * Checks the container codec against container bytes built field by field in host byte order.
 * DecodeTwainCurrent picks the current value out of each container kind. DecodeTwainValues lists
 * every allowed value. DecodeTwainTexts reads string items, and EncodeTwainContainer writes the
 * container a set sends. Malformed input must come back as kTwainResultBadValue, or as
 * kTwainResultLowMemory for huge counts, and never be read past the end of its memory.
 */
#include "qz4hal/twain/twain_containers.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Container bytes built field by field, as a source would lay them out.
class Bytes {
  public:
    Bytes& u16(std::uint16_t v) { return put(&v, 2); }
    Bytes& u32(std::uint32_t v) { return put(&v, 4); }
    Bytes& raw(const void* v, std::size_t n) { return put(v, n); }
    Bytes& zeros(std::size_t n) {
        data_.insert(data_.end(), n, 0);
        return *this;
    }
    // The span views data_ and stays valid only while this Bytes is alive and unchanged.
    std::span<const std::uint8_t> span() const { return data_; }

  private:
    Bytes& put(const void* v, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(v);
        data_.insert(data_.end(), p, p + n);
        return *this;
    }
    std::vector<std::uint8_t> data_;
};

TEST(TwainContainers, DecodeCurrentOverContainerAndItemType) {
    struct Case {
        TW_UINT16 type;
        std::uint32_t raw;
        std::int64_t value;
        bool fixed;
    };
    // Each raw value is the item's memory read as a 32-bit word. INT8 and INT16 are sign-extended
    // from 1 and 2 bytes. BOOL 0x0100 is nonzero, so it gives 1. FIX32 0xC000FFFE has Whole 0xFFFE
    // = -2 and Frac 0xC000, giving -2·65536 + 49152 = -81920, which is -1.25 in 16.16.
    const Case kItems[] = {
        {TWTY_INT8, 0xFF, -1, false},
        {TWTY_UINT8, 0xFF, 255, false},
        {TWTY_INT16, 0xFFFE, -2, false},
        {TWTY_UINT16, 0xFFFE, 65534, false},
        {TWTY_INT32, 0xFFFFFFFD, -3, false},
        {TWTY_UINT32, 0xFFFFFFFD, 0xFFFFFFFD, false},
        {TWTY_BOOL, 0x0100, 1, false},
        {TWTY_BOOL, 0, 0, false},
        {TWTY_FIX32, 0xC000FFFE, -2 * 65536 + 0xC000, true},
    };
    for (const Case& c : kItems) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        const std::size_t size = twainItemSize(c.type);
        std::uint8_t item[4];
        std::memcpy(item, &c.raw, 4);
        const Bytes one = Bytes().u16(c.type).raw(item, 4);
        // The same item sits where each kind keeps its current value: a one-value's item, an
        // array's first of two items, and the second item of a two-item enumeration whose
        // CurrentIndex is 1. In the range, it is CurrentValue at offset 18, after four zero words.
        const Bytes array = Bytes().u16(c.type).u32(2).raw(item, size).zeros(size);
        const Bytes enumeration = Bytes().u16(c.type).u32(2).u32(1).u32(0).zeros(size).raw(item, size);
        const Bytes range = Bytes().u16(c.type).u32(0).u32(0).u32(0).u32(0).raw(item, 4);
        const std::pair<TW_UINT16, const Bytes*> kContainers[] = {{TWON_ONEVALUE, &one},
                                                                  {TWON_ARRAY, &array},
                                                                  {TWON_ENUMERATION, &enumeration},
                                                                  {TWON_RANGE, &range}};
        for (const auto& [kind, bytes] : kContainers) {
            SCOPED_TRACE(testing::Message() << "container " << kind);
            CTWAINNumber value;
            // 0xEEEE is no item type, so the check below shows the decoder wrote the type.
            TW_UINT16 type = 0xEEEE;
            ASSERT_EQ(DecodeTwainCurrent(kind, bytes->span(), value, type), 0u);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(value.Value(), c.value);
            EXPECT_EQ(value.IsFixed(), c.fixed);
        }
    }
}

TEST(TwainContainers, RefusesWhatCannotBeDecoded) {
    struct Case {
        const char* what;
        TW_UINT16 kind;
        Bytes bytes;
        TW_UINT32 current;
        TW_UINT32 values;
    };
    // Columns are the expected results of DecodeTwainCurrent and of DecodeTwainValues. An array or
    // enumeration whose items are all present still lists them even when it has no current value.
    // A count of 0xFFFFFFFF makes the list report low memory.
    const Case kCases[] = {
        {"enumeration index past the end", TWON_ENUMERATION,
         Bytes().u16(TWTY_UINT16).u32(2).u32(2).u32(0).u16(1).u16(2), kTwainResultBadValue, 0},
        {"enumeration of no items", TWON_ENUMERATION, Bytes().u16(TWTY_UINT16).u32(0).u32(0).u32(0),
         kTwainResultBadValue, kTwainResultBadValue},
        {"enumeration of 0xFFFFFFFF items", TWON_ENUMERATION,
         Bytes().u16(TWTY_UINT16).u32(0xFFFFFFFF).u32(0).u32(0).u16(1), kTwainResultBadValue,
         kTwainResultLowMemory},
        {"array of no items", TWON_ARRAY, Bytes().u16(TWTY_UINT16).u32(0), kTwainResultBadValue, 0},
        {"array of 0xFFFFFFFF items", TWON_ARRAY, Bytes().u16(TWTY_UINT16).u32(0xFFFFFFFF).u16(1),
         kTwainResultBadValue, kTwainResultLowMemory},
        {"array longer than its memory", TWON_ARRAY, Bytes().u16(TWTY_UINT32).u32(3).u32(1).u32(2),
         kTwainResultBadValue, kTwainResultBadValue},
        {"item type FRAME", TWON_ONEVALUE, Bytes().u16(TWTY_FRAME).zeros(16), kTwainResultBadValue,
         kTwainResultBadValue},
        {"item type HANDLE", TWON_ONEVALUE, Bytes().u16(TWTY_HANDLE).zeros(8), kTwainResultBadValue,
         kTwainResultBadValue},
        {"unknown container", 7, Bytes().u16(TWTY_UINT16).zeros(20), kTwainResultBadValue,
         kTwainResultBadValue},
        {"one value cut short", TWON_ONEVALUE, Bytes().u16(TWTY_UINT32).u16(1), kTwainResultBadValue,
         kTwainResultBadValue},
        {"range cut short", TWON_RANGE, Bytes().u16(TWTY_UINT16).zeros(10), kTwainResultBadValue,
         kTwainResultBadValue},
        {"no type", TWON_ONEVALUE, Bytes().zeros(1), kTwainResultBadValue, kTwainResultBadValue},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CTWAINNumber value;
        TW_UINT16 type = 0;
        EXPECT_EQ(DecodeTwainCurrent(c.kind, c.bytes.span(), value, type), c.current);
        TwainCapValues values;
        EXPECT_EQ(DecodeTwainValues(c.kind, c.bytes.span(), values), c.values);
    }
}

TEST(TwainContainers, RangeListsItsLatticeThroughTheCurrentValue) {
    // A whole FIX32 as the 32 bits of memory hold it: Whole in the first two bytes, Frac 0.
    auto fix = [](std::uint32_t v) { return v; };
    struct Case {
        std::uint32_t min, max, step, current;
        TW_UINT32 result;
        std::vector<std::int64_t> whole;
    };
    // A range lists the points min + k·step only when current is one of them; with step 0, or with
    // current outside [min, max], it is refused. For 75..600 by 75, a current of 100 lists 100 up
    // to 550.
    const Case kCases[] = {
        {fix(75), fix(600), fix(75), fix(300), 0, {75, 150, 225, 300, 375, 450, 525, 600}},
        {fix(75), fix(600), fix(75), fix(100), 0, {25 + 75, 175, 250, 325, 400, 475, 550}},
        {fix(75), fix(600), 0, fix(300), kTwainResultBadValue, {}},
        {fix(75), fix(600), fix(75), fix(700), kTwainResultBadValue, {}},
        {fix(75), fix(600), fix(75), fix(50), kTwainResultBadValue, {}},
        {0, 0x7FFFFFFF, 1, 0, kTwainResultBadValue, {}},  // more points than are listed
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " current " << c.current);
        const Bytes bytes =
            Bytes().u16(TWTY_FIX32).u32(c.min).u32(c.max).u32(c.step).u32(c.current).u32(c.current);
        TwainCapValues values;
        ASSERT_EQ(DecodeTwainValues(TWON_RANGE, bytes.span(), values), c.result);
        std::vector<std::int64_t> whole;
        // Decoded FIX32 values are 16.16 fixed point, so shifting by 16 keeps the whole part.
        for (const CTWAINNumber& v : values.values)
            whole.push_back(v.Value() >> 16);
        EXPECT_EQ(whole, c.whole);
    }
    // For an integer range the values are plain: 10..20 by 4 with current 12 lists 12, 16 and 20,
    // since 8 falls below the minimum.
    const Bytes plain = Bytes().u16(TWTY_UINT16).u32(10).u32(20).u32(4).u32(12).u32(12);
    TwainCapValues values;
    ASSERT_EQ(DecodeTwainValues(TWON_RANGE, plain.span(), values), 0u);
    std::vector<std::int64_t> got;
    for (const CTWAINNumber& v : values.values)
        got.push_back(v.Value());
    EXPECT_EQ(got, (std::vector<std::int64_t>{12, 16, 20}));
}

TEST(TwainContainers, EncodesForSet) {
    struct Case {
        TW_UINT16 type;
        CTWAINNumber n;
        std::vector<std::uint8_t> item;
    };
    // 2.5 in 16.16. Encoded into integer types it becomes 3.
    const CTWAINNumber fixed25(2 * 65536 + 0x8000, true);
    // UINT8 keeps the low byte of 0x1FF. BOOL turns any nonzero value into 1. FIX32 2.5 becomes
    // Whole 2 at bytes 2–3 and Frac 0x8000 at bytes 4–5. 70000 is 0x11170, written little-endian.
    const Case kCases[] = {
        {TWTY_INT8, fixed25, {3, 0, 0, 0}},
        {TWTY_UINT8, CTWAINNumber(0x1FF), {0xFF, 0, 0, 0}},
        {TWTY_INT16, CTWAINNumber(-1), {0xFF, 0xFF, 0, 0}},
        {TWTY_UINT16, fixed25, {3, 0, 0, 0}},
        {TWTY_BOOL, CTWAINNumber(5), {1, 0, 0, 0}},
        {TWTY_BOOL, CTWAINNumber(0), {0, 0, 0, 0}},
        {TWTY_FIX32, fixed25, {2, 0, 0, 0x80}},
        {TWTY_FIX32, CTWAINNumber(-3), {0xFD, 0xFF, 0, 0}},
        {TWTY_INT32, fixed25, {3, 0, 0, 0}},
        {TWTY_UINT32, CTWAINNumber(70000), {0x70, 0x11, 1, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        std::uint8_t out[kTwainSetContainerSize];
        ASSERT_EQ(EncodeTwainContainer(c.type, TWON_ONEVALUE, false, c.n, out), 0u);
        std::vector<std::uint8_t> expected(kTwainSetContainerSize, 0);
        // Every type code here fits one byte, so byte 1 of the expected container stays 0.
        expected[0] = static_cast<std::uint8_t>(c.type);
        std::copy(c.item.begin(), c.item.end(), expected.begin() + 2);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + sizeof out), expected);
    }
    std::uint8_t out[kTwainSetContainerSize];
    // With the flag set, an array is encoded with only its type and a count of 0. Without it, as
    // below, count 1 is at offset 2 and the item at 6.
    ASSERT_EQ(EncodeTwainContainer(TWTY_UINT16, TWON_ARRAY, true, CTWAINNumber(7), out), 0u);
    std::vector<std::uint8_t> empty(kTwainSetContainerSize, 0);
    empty[0] = TWTY_UINT16;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + sizeof out), empty);
    ASSERT_EQ(EncodeTwainContainer(TWTY_UINT16, TWON_ARRAY, false, CTWAINNumber(7), out), 0u);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[6], 7);
    EXPECT_EQ(EncodeTwainContainer(TWTY_FRAME, TWON_ONEVALUE, false, CTWAINNumber(7), out),
              kTwainResultBadValue);
    EXPECT_EQ(EncodeTwainContainer(TWTY_STR32, TWON_ONEVALUE, false, CTWAINNumber(7), out),
              kTwainResultBadValue);
}

TEST(TwainContainers, TextsAreCutAndNeverReadPastTheirMemory) {
    // A TW_STR32 item takes 34 bytes. Filling them all with 'A' checks that the text is cut at 32
    // characters when no terminator is found.
    std::vector<std::uint8_t> item(34, 'A');  // no zero anywhere
    const Bytes one = Bytes().u16(TWTY_STR32).raw(item.data(), item.size());
    std::vector<std::string> texts;
    TW_UINT16 type = 0;
    // 9 is no valid index, so the checks below show the decoder wrote it: 0 for a one-value,
    // CurrentIndex for an enumeration.
    TW_UINT32 index = 9;
    ASSERT_EQ(DecodeTwainTexts(TWON_ONEVALUE, one.span(), true, texts, type, index), 0u);
    EXPECT_EQ(texts, std::vector<std::string>{std::string(32, 'A')});
    EXPECT_EQ(index, 0u);

    // Each TW_STR64 item takes 66 bytes, so the two names sit back to back at offsets 14 and 80.
    char names[2][66] = {"Flatbed Color", "ADF Mono"};
    const Bytes list = Bytes().u16(TWTY_STR64).u32(2).u32(1).u32(0).raw(names, sizeof names);
    ASSERT_EQ(DecodeTwainTexts(TWON_ENUMERATION, list.span(), false, texts, type, index), 0u);
    EXPECT_EQ(texts, (std::vector<std::string>{"Flatbed Color", "ADF Mono"}));
    EXPECT_EQ(index, 1u);
    // The same enumeration is refused when the flag is set.
    EXPECT_EQ(DecodeTwainTexts(TWON_ENUMERATION, list.span(), true, texts, type, index),
              kTwainResultBadValue);
    // Three items are declared but the memory holds two, so the list is refused instead of read
    // past the end.
    const Bytes shortList = Bytes().u16(TWTY_STR64).u32(3).u32(0).u32(0).raw(names, sizeof names);
    EXPECT_EQ(DecodeTwainTexts(TWON_ENUMERATION, shortList.span(), false, texts, type, index),
              kTwainResultBadValue);
    const Bytes notText = Bytes().u16(TWTY_UINT16).u32(0);
    EXPECT_EQ(DecodeTwainTexts(TWON_ONEVALUE, notText.span(), true, texts, type, index),
              kTwainResultBadValue);
    // A TW_STR255 item needs 256 bytes after the type; 100 bytes are refused.
    const Bytes cut = Bytes().u16(TWTY_STR255).zeros(100);
    EXPECT_EQ(DecodeTwainTexts(TWON_ONEVALUE, cut.span(), true, texts, type, index), kTwainResultBadValue);
}

}  // namespace
