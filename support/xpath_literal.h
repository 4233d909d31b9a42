#pragma once
#include <string>
#include <string_view>

// `value` as an XPath 1.0 string literal that selects exactly that text, whatever it holds:
// "value" when it has no double quote, 'value' when it has no single quote, and otherwise
// concat("...", '"', "...") joining the pieces. Every path built from outside text quotes it with this.
std::u16string XPathLiteral(std::u16string_view value);
