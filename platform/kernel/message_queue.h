#pragma once
#include <functional>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"

// Thread message queues and the pumping wait.
//
// A thread made by CreateThread has its queue from its creation, so a message posted before its loop runs is
// kept; any other thread gets its queue the first time it calls one of the functions below (PeekMessageW with
// PM_NOREMOVE is the usual way to make it). There are no windows here: messages go to threads, and
// DispatchMessageW has nothing to call for them.
//
// Posted work, besides messages, may be a call (postThreadCall). Calls run only on the receiving thread,
// inside PeekMessageW or GetMessageW, before any message is returned; nothing else runs them. A pumping
// wait (MsgWaitForMultipleObjects followed by PeekMessageW) is therefore where posted work runs, as the
// single-threaded apartment of the service needs. While a NestedCallGuard lives on the receiving thread,
// its calls wait in the queue (nested_call_guard.h).
namespace plat {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0;
inline constexpr UINT PM_REMOVE = 0x1;

inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
inline constexpr DWORD QS_ALLEVENTS = 0x04BF;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

// Most messages one queue keeps; a post beyond it fails with 1816.
inline constexpr std::size_t kMaxPostedMessages = 10000;

// Posts to the queue of a thread of this process. FALSE with 1444 when the thread has no queue. Any thread.
PLAT_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Posts WM_QUIT with the exit code to the calling thread's queue. Any thread.
PLAT_API void PostQuitMessage(int exitCode);

// Runs the calls posted to the calling thread, then copies the first posted message in the range (both 0:
// any) and removes it with PM_REMOVE. TRUE when a message was there. `window` must be null (all of the
// thread's messages) or INVALID_HANDLE_VALUE (thread messages only); another value finds nothing.
// Calling thread's queue only.
PLAT_API BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);

// Like PeekMessageW with PM_REMOVE but waits for a message: 0 for WM_QUIT, -1 with 87 for a null message,
// else TRUE. Calling thread's queue only.
PLAT_API BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);

// There is no keyboard input to translate: FALSE.
PLAT_API BOOL TranslateMessage(const MSG* message);

// Thread messages have no window procedure: 0.
PLAT_API LRESULT DispatchMessageW(const MSG* message);

// Waits for any one of the objects or, when `wakeMask` is not 0, for input in the calling thread's queue:
// WAIT_OBJECT_0 + index for an object (objects are tested first), WAIT_OBJECT_0 + count for input. It
// returns at once while the queue holds input, however old. Other results as WaitForMultipleObjects; `count`
// may be 0. Calling thread only.
PLAT_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                         DWORD wakeMask);

// Posts a call to a thread of this process; it runs inside that thread's next PeekMessageW or GetMessageW.
// FALSE with 1444 when the thread has no queue. Any thread.
PLAT_API BOOL postThreadCall(DWORD threadId, std::function<void()> call);

}  // namespace plat

namespace plat::detail {
// Gives the calling thread its queue now (CreateThread does this before the new thread is announced).
PLAT_API void ensureMessageQueue();
// Takes the calling thread's queue away before it ends (CreateThread does this before the thread's handle is
// signalled, so nothing can be posted to a thread seen ended).
PLAT_API void dropMessageQueue();
}  // namespace plat::detail
