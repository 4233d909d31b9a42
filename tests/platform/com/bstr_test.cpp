#include "platform/com/bstr.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t prefixOf(plat::BSTR b) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const char*>(b) - 4, 4);
    return n;
}

TEST(Bstr, HasByteLengthPrefixAndTerminator) {
    plat::BSTR b = plat::SysAllocString(u"KDX");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(prefixOf(b), 6u);
    EXPECT_EQ(b[3], u'\0');
    EXPECT_EQ(plat::SysStringLen(b), 3u);
    EXPECT_EQ(plat::SysStringByteLen(b), 6u);
    plat::SysFreeString(b);
}

TEST(Bstr, KeepsEmbeddedZerosAndOddByteLengths) {
    plat::BSTR b = plat::SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(plat::bstrView(b), std::u16string_view(u"a\0b", 3));
    plat::SysFreeString(b);

    plat::BSTR odd = plat::SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(plat::SysStringByteLen(odd), 3u);
    EXPECT_EQ(plat::SysStringLen(odd), 1u);
    EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], '\0');
    plat::SysFreeString(odd);
}

TEST(Bstr, NullIsTheEmptyString) {
    EXPECT_EQ(plat::SysAllocString(nullptr), nullptr);
    EXPECT_EQ(plat::SysStringLen(nullptr), 0u);
    EXPECT_EQ(plat::SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(plat::bstrView(nullptr), u"");
    plat::SysFreeString(nullptr);

    plat::BSTR blank = plat::SysAllocStringLen(nullptr, 4);  // room for text, zero-filled
    EXPECT_EQ(plat::bstrView(blank), std::u16string_view(u"\0\0\0\0", 4));
    plat::SysFreeString(blank);
}

TEST(Bstr, FreedWithThePlainAllocator) {
    // Any module frees any other module's BSTR: the block starts 4 bytes before the text and is malloc'ed.
    plat::BSTR b = plat::SysAllocString(u"x");
    ASSERT_NE(b, nullptr);
    char* block = reinterpret_cast<char*>(b) - 4;
    // The allocator hands out blocks at its own alignment and knows their size: both hold only for the
    // start of a block it made, with room for the length, the text and its terminator.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_GE(::malloc_usable_size(block), 4u + 2u + 2u);
    EXPECT_EQ(prefixOf(b), 2u);
    EXPECT_EQ(b[0], u'x');
    EXPECT_EQ(b[1], u'\0');
    std::free(block);
}

TEST(Bstr, HolderOwnsAndHandsOver) {
    plat::Bstr held(u"first");
    plat::BSTR* slot = held.out();  // frees "first"
    *slot = plat::SysAllocString(u"second");
    EXPECT_EQ(held.view(), u"second");
    plat::Bstr moved(std::move(held));
    EXPECT_EQ(held.get(), nullptr);
    plat::BSTR raw = moved.detach();
    EXPECT_EQ(plat::bstrView(raw), u"second");
    plat::SysFreeString(raw);
    EXPECT_TRUE(moved.empty());
}

TEST(Bstr, ReAllocReplacesTheText) {
    plat::BSTR b = plat::SysAllocString(u"old");
    EXPECT_EQ(plat::SysReAllocString(&b, u"newer"), plat::TRUE);
    EXPECT_EQ(plat::bstrView(b), u"newer");
    plat::SysFreeString(b);
}

}  // namespace
