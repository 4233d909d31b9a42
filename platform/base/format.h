#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include "platform/base/export.h"

// The wide formatter: printf-style format texts with the platform's meaning, but type-safe.
//
// In a wide format text %s (and %ls, %ws) is a wide string and %S (and %hs) a narrow one; %c is a wide
// character and %C (%hc) a narrow one. Integers take d i u o x X with the flags - + blank # 0, a width and a
// precision (either may be *), and the sizes hh h l ll I I32 I64 z j t; %p prints a pointer as 16
// upper-case hex digits; e f g a (either case) print doubles; %% prints one percent sign.
//
// Type safety: every argument carries its kind and width. An integer given to a 32-bit conversion prints
// its low 32 bits, as the platform does; a pointer may be printed by an integer conversion; a string
// prints its own text whichever width the conversion names (narrow text is taken as UTF-8); a null string
// prints "(null)". A conversion whose argument is missing or of an unusable kind prints nothing, and %n
// writes nothing. Nothing is ever undefined behaviour.
namespace plat {

class FormatArg final {
  public:
    enum class Kind : std::uint8_t { Signed, Unsigned, Real, WideText, NarrowText, Pointer };

    template <std::integral T>
    FormatArg(T value) noexcept  // NOLINT(google-explicit-constructor): arguments convert implicitly
        : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned) {
        if constexpr (std::is_signed_v<T>)
            bits_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        else
            bits_ = static_cast<std::uint64_t>(value);
    }
    template <class E>
    requires std::is_enum_v<E> FormatArg(E value)
    noexcept : FormatArg(static_cast<std::underlying_type_t<E>>(value)) {}
    FormatArg(double value) noexcept : kind_(Kind::Real), real_(value) {}
    FormatArg(const char16_t* text) noexcept : kind_(Kind::WideText), text_(text), length_(kNulTerminated) {}
    FormatArg(std::u16string_view text) noexcept
        : kind_(Kind::WideText), text_(text.data()), length_(text.size()) {}
    FormatArg(const std::u16string& text) noexcept : FormatArg(std::u16string_view(text)) {}
    FormatArg(const char* text) noexcept : kind_(Kind::NarrowText), text_(text), length_(kNulTerminated) {}
    FormatArg(std::string_view text) noexcept
        : kind_(Kind::NarrowText), text_(text.data()), length_(text.size()) {}
    FormatArg(const std::string& text) noexcept : FormatArg(std::string_view(text)) {}
    FormatArg(const void* pointer) noexcept : kind_(Kind::Pointer), text_(pointer) {}
    FormatArg(std::nullptr_t) noexcept : kind_(Kind::Pointer), text_(nullptr) {}

    Kind kind() const noexcept { return kind_; }
    // The value as integer bits: sign-extended for signed values, the address for pointers.
    std::uint64_t bits() const noexcept;
    double real() const noexcept { return kind_ == Kind::Real ? real_ : 0.0; }
    // The text of a string argument; null for a null pointer (and for non-strings).
    std::u16string_view wideText() const noexcept;
    std::string_view narrowText() const noexcept;
    bool isNullText() const noexcept { return text_ == nullptr; }

  private:
    static constexpr std::size_t kNulTerminated = static_cast<std::size_t>(-1);

    Kind kind_;
    union {
        std::uint64_t bits_;
        double real_;
        const void* text_;
    };
    std::size_t length_ = 0;
};

enum class FormatLocale { Current, C };

// Formats `format` with `args`; the result grows as needed. Any thread.
PLAT_API std::u16string formatWide(FormatLocale locale, std::u16string_view format,
                                   std::span<const FormatArg> args);

// The same, from a 0-terminated format text; a null format gives an empty string.
template <class... Args>
std::u16string FormatW(const char16_t* format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return format ? formatWide(FormatLocale::Current, format, list) : std::u16string();
}

// The "C"-locale form (decimal point '.', whatever the process locale says).
template <class... Args>
std::u16string FormatWC(const char16_t* format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return format ? formatWide(FormatLocale::C, format, list) : std::u16string();
}

}  // namespace plat
