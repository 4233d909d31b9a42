/*
 * Converts UTF-16 text to UTF-8 through the platform's converter.
 */
#include "lld/settings/wide_to_narrow.h"

#include "platform/base/utf.h"

std::string WideToNarrow(std::u16string_view text) {
    return plat::toUtf8(text);
}
