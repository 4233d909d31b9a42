#pragma once
#include <string>
#include <string_view>

// The text in the platform's ANSI code page, which is UTF-8 on this platform, so nothing is lost. Any
// thread.
std::string WideToNarrow(std::u16string_view text);
