/*
 * Converts between the typed layer's text and std::u16string for the STL flavour. Integer text
 * buffers come from a nothrow new[] and go back through delete[], so IntToText and FreeText must
 * be used as a pair.
 */
#include "support/msxml6_store_stl.h"

#include <algorithm>
#include <new>
#include "platform/base/format.h"

namespace {
constexpr std::size_t kIntTextLength = 32;
}

MSXML6StoreSTL::MSXML6StoreSTL() : LoggingMixin(u"MSXML6StoreSTL") {}

MSXML6StoreSTL::~MSXML6StoreSTL() {
    Uninitialize();
}

void MSXML6StoreSTL::IntToText(char16_t** buffer, int value) {
    if (!buffer) return;
    // A zero-filled 32-element array; allocation failure leaves *buffer null.
    if (!*buffer) *buffer = new (std::nothrow) char16_t[kIntTextLength]();
    if (!*buffer) return;
    const std::u16string text = plat::FormatWC(u"%d", value);
    // One element is kept for the terminator, so at most 31 characters are copied.
    const std::size_t n = std::min(text.size(), kIntTextLength - 1);
    std::copy_n(text.data(), n, *buffer);
    (*buffer)[n] = 0;
}

void MSXML6StoreSTL::BSTRToString(std::u16string& out, const plat::Bstr& value) {
    out = value.view();
}

plat::Bstr MSXML6StoreSTL::StringToBSTR(const std::u16string& value) {
    return plat::Bstr(value);
}

plat::Bstr MSXML6StoreSTL::TextToBSTR(const char16_t* text) {
    return plat::Bstr(text ? text : u"");
}

void MSXML6StoreSTL::FreeText(char16_t** buffer) {
    if (!buffer) return;
    delete[] * buffer;
    *buffer = nullptr;
}

const char16_t* MSXML6StoreSTL::StringToText(const std::u16string& value, bool* mustFree) {
    if (mustFree) *mustFree = false;
    // The pointer is valid only while `value` is unchanged and alive.
    return value.c_str();
}
