/*
 * Formats the button status record as three trace lines.
 */
#include "lld/protocol/rudizor_button_status.h"

#include "platform/base/format.h"

std::array<std::u16string, 3> ButtonStatusDumpLines(const RudizorButtonStatus& b) {
    // The first line opens with a newline and the last ends with two, so the block stands apart in
    // the log; Rest is not shown.
    return {plat::FormatW(u"\nStatus: 0x%02X", b.Status),
            plat::FormatW(u"Index: 0x%02X 0x%02X 0x%02X 0x%02X 0x%02X", b.Index[0], b.Index[1], b.Index[2],
                          b.Index[3], b.Index[4]),
            plat::FormatW(u"Func Num: 0x%02X\n\n", b.FuncNum)};
}
