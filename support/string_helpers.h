#pragma once
#include <cstddef>
#include <new>
#include <string>
#include <vector>
#include "platform/base/format.h"

// Formatting in the "C" locale and small string helpers. The formats keep the platform's meaning (%s is a
// wide string); the arguments are type-checked by the wide formatter.

// printf-style formatting in the "C" locale; empty when the text cannot be allocated.
template <class... Args>
std::u16string FormatStringC(const char16_t* format, const Args&... args) {
    try {
        return plat::FormatWC(format, args...);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The text formatted by FormatStringC into `buffer` of `count` characters with its terminator. Returns
// the characters written; -1 when the buffer is null or too small (it then holds the text cut to
// count - 1 characters, terminated).
int CopyFormattedC(char16_t* buffer, std::size_t count, const std::u16string& text);

template <class... Args>
int SPrintfC(char16_t* buffer, std::size_t count, const char16_t* format, const Args&... args) {
    return CopyFormattedC(buffer, count, FormatStringC(format, args...));
}

// True when an element equals `text` exactly (case-sensitive).
bool ContainsString(const std::vector<std::u16string>& list, const std::u16string& text);

// Replaces every `from` by `to`; returns how many were replaced.
int ReplaceChar(std::u16string& text, char16_t from, char16_t to);

// A copy with a-z turned into A-Z; every other character unchanged.
std::u16string ToUpper(const std::u16string& text);
