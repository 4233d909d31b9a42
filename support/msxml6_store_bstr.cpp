/*
 * Converts between the typed layer's text and plat::Bstr for the BSTR flavour. Integer text
 * buffers come from SysAllocStringLen and go back through SysFreeString, so IntToText and FreeText
 * must be used as a pair.
 */
#include "support/msxml6_store_bstr.h"

#include <algorithm>
#include "platform/base/format.h"

namespace {
constexpr plat::UINT kIntTextLength = 32;
}

MSXML6StoreBSTR::MSXML6StoreBSTR() : LoggingMixin(u"MSXML6StoreBSTR") {}

MSXML6StoreBSTR::~MSXML6StoreBSTR() {
    Uninitialize();
}

void MSXML6StoreBSTR::IntToText(char16_t** buffer, int value) {
    if (!buffer) return;
    // An existing buffer is reused; a new one holds 32 characters plus the terminator.
    if (!*buffer) *buffer = plat::SysAllocStringLen(nullptr, kIntTextLength);
    if (!*buffer) return;
    // The BSTR holds 32 characters and its terminator, so 32 characters fit.
    const std::u16string text = plat::FormatWC(u"%d", value);
    // Decimal int text needs at most 11 characters ("-2147483648"), so the cap never cuts it.
    const std::size_t n = std::min<std::size_t>(text.size(), kIntTextLength);
    std::copy_n(text.data(), n, *buffer);
    (*buffer)[n] = 0;
}

void MSXML6StoreBSTR::BSTRToString(plat::Bstr& out, const plat::Bstr& value) {
    // Assigning a BSTR to itself would copy from the string being replaced, so that case returns
    // early.
    if (out.get() == value.get()) return;
    out = plat::Bstr(value.view());
}

plat::Bstr MSXML6StoreBSTR::StringToBSTR(const plat::Bstr& value) {
    return plat::Bstr(value.view());
}

plat::Bstr MSXML6StoreBSTR::TextToBSTR(const char16_t* text) {
    return plat::Bstr(text ? text : u"");
}

void MSXML6StoreBSTR::FreeText(char16_t** buffer) {
    if (!buffer) return;
    plat::SysFreeString(*buffer);
    *buffer = nullptr;
}

const char16_t* MSXML6StoreBSTR::StringToText(const plat::Bstr& value, bool* mustFree) {
    if (mustFree) *mustFree = false;
    // The pointer is borrowed from `value` and must not be freed.
    return value.get();
}
