#pragma once
#include "qz4hal/twain/twain_defs.h"

// What the module hands a data source in place of a source manager.

// The source-manager entry: a source's notification for the application identity `destination`. A null
// identity or a form other than DAT_NULL / MSG or DAT_CALLBACK / MSG_INVOKE_CALLBACK fails; an id that no
// session has answers TWRC_SUCCESS and changes nothing. Any thread.
TW_UINT16 TW_CALLINGSTYLE DSMEntryCallback(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg,
                                           TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// The memory functions: movable, zero-initialised global memory (nothing for size 0); each ignores a null
// handle. Any thread.
struct DSMMemoryCallbacks final {
    static TW_HANDLE TW_CALLINGSTYLE Allocate(TW_UINT32 size);
    static void TW_CALLINGSTYLE Free(TW_HANDLE handle);
    static TW_MEMREF TW_CALLINGSTYLE Lock(TW_HANDLE handle);
    static void TW_CALLINGSTYLE Unlock(TW_HANDLE handle);
};
