/*
 * Gives a data source the source-manager entry and the memory functions that this module supplies.
 * The entry turns either message form into one message and forwards it, together with the
 * destination identity's Id, to the session registry. The memory functions use global memory.
 */
#include "qz4hal/twain/twain_callbacks.h"

#include <cstring>
#include "platform/memory/global_memory.h"
#include "qz4hal/twain/twain_session_registry.h"

TW_UINT16 TW_CALLINGSTYLE DSMEntryCallback(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 /*dg*/,
                                           TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (!origin || !destination) return TWRC_FAILURE;
    TW_UINT16 message = 0;
    // For DAT_NULL the message is MSG itself. For a callback invocation it is the Message field of
    // the TW_CALLBACK that `data` points to.
    if (dat == DAT_NULL) {
        message = msg;
    } else if (dat == DAT_CALLBACK && msg == MSG_INVOKE_CALLBACK && data) {
        TW_CALLBACK callback;
        // The structure is copied byte-wise, so it need not be aligned.
        std::memcpy(&callback, data, sizeof callback);
        message = static_cast<TW_UINT16>(callback.Message);
    } else {
        return TWRC_FAILURE;
    }
    TW_UINT32 id;
    std::memcpy(&id, &destination->Id, sizeof id);
    CTWAINSessionRegistry::Notify(static_cast<TW_INT32>(id), message);
    return TWRC_SUCCESS;
}

TW_HANDLE TW_CALLINGSTYLE DSMMemoryCallbacks::Allocate(TW_UINT32 size) {
    // GHND asks for movable, zero-initialised memory. A size of 0 gets no handle.
    return size == 0 ? nullptr : plat::GlobalAlloc(plat::GHND, size);
}

void TW_CALLINGSTYLE DSMMemoryCallbacks::Free(TW_HANDLE handle) {
    if (handle) plat::GlobalFree(static_cast<plat::HGLOBAL>(handle));
}

TW_MEMREF TW_CALLINGSTYLE DSMMemoryCallbacks::Lock(TW_HANDLE handle) {
    return handle ? plat::GlobalLock(static_cast<plat::HGLOBAL>(handle)) : nullptr;
}

void TW_CALLINGSTYLE DSMMemoryCallbacks::Unlock(TW_HANDLE handle) {
    if (handle) plat::GlobalUnlock(static_cast<plat::HGLOBAL>(handle));
}
