#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include "platform/base/export.h"
#include "platform/base/types.h"

// BSTR: the platform's counted wide string. A BSTR points at the first character; the 4 bytes before it
// hold the length in bytes; a 0 character follows the text. The block comes from malloc, so any module
// frees any other module's BSTR with SysFreeString. A null BSTR is the empty string.
namespace plat {

using BSTR = char16_t*;

PLAT_API BSTR SysAllocString(const char16_t* text);                       // null text gives null
PLAT_API BSTR SysAllocStringLen(const char16_t* text, UINT length);       // null text: zero-filled
PLAT_API BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength);  // odd byte lengths allowed
PLAT_API BOOL SysReAllocString(BSTR* target, const char16_t* text);
PLAT_API void SysFreeString(BSTR text) noexcept;
PLAT_API UINT SysStringLen(BSTR text) noexcept;
PLAT_API UINT SysStringByteLen(BSTR text) noexcept;

// The characters of a BSTR (all of them, embedded zeros included); empty for null.
inline std::u16string_view bstrView(BSTR text) noexcept {
    return {text ? text : u"", SysStringLen(text)};
}

// Owns one BSTR. Hands it out through attach/detach and receives out-parameters through out().
class PLAT_API Bstr final {
  public:
    Bstr() noexcept = default;
    explicit Bstr(std::u16string_view text);
    Bstr(Bstr&& other) noexcept : text_(other.detach()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) attach(other.detach());
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text_); }

    // Takes ownership of `text`, freeing what it held.
    void attach(BSTR text) noexcept { SysFreeString(std::exchange(text_, text)); }
    [[nodiscard]] BSTR detach() noexcept { return std::exchange(text_, nullptr); }
    // Frees what it holds and gives the address to fill, for calls with a BSTR* out-parameter.
    BSTR* out() noexcept {
        attach(nullptr);
        return &text_;
    }

    BSTR get() const noexcept { return text_; }
    std::u16string_view view() const noexcept { return bstrView(text_); }
    UINT length() const noexcept { return SysStringLen(text_); }
    bool empty() const noexcept { return length() == 0; }

  private:
    BSTR text_ = nullptr;
};

}  // namespace plat
