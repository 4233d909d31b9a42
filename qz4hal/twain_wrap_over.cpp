/*
 * Copies the module's fixed tone table into the caller's buffer and ignores the channel and
 * record.
 */
#include "qz4hal/twain_wrap_over.h"

#include <cstring>
#include "qz4hal/tone_table.h"

bool CTWAINwrapOver::BuildToneTable(int /*channel*/, const _QZSCANINFO* /*pinfo*/, void* table,
                                    std::size_t size) {
    if (size < kToneTableEntries || !table) return false;
    std::memcpy(table, kQZ4FixedToneTable, sizeof kQZ4FixedToneTable);
    return true;
}
