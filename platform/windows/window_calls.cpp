/*
 * Routes the platform-named window calls to one process-wide back end, held in a mutex-guarded
 * shared pointer. Each call copies that pointer under the lock and then uses the back end without
 * holding it, so a back end replaced mid-call stays alive until the call returns. A missing back
 * end, or a false answer from the back end, becomes the platform's failure value with
 * ERROR_INVALID_WINDOW_HANDLE as the last error. The coordinate conversions rest on clientOrigin
 * alone.
 */
#include "platform/windows/window_calls.h"

#include <utility>

#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"

namespace plat {

namespace {

struct Installed {
    Mutex mutex;
    std::shared_ptr<WindowBackEnd> backEnd PLAT_GUARDED_BY(mutex);
};

Installed& installed() {
    static Installed* i = new Installed;  // never destroyed: late callers during exit still find it
    return *i;
}

std::shared_ptr<WindowBackEnd> backEnd() {
    Installed& slot = installed();
    MutexLock lock(slot.mutex);
    return slot.backEnd;
}

// The back end's answer as the platform reports it: TRUE, or FALSE with 1400.
BOOL reported(bool ok) {
    // The last error is only written on failure; success leaves whatever value was there before.
    if (!ok) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return ok ? TRUE : FALSE;
}

bool clientOriginOf(WindowBackEnd& windows, HWND window, POINT& origin) {
    // A null window stands for the screen, whose client origin is (0,0), and the back end is never
    // asked about it.
    if (!window) {
        origin = {0, 0};
        return true;
    }
    return windows.clientOrigin(window, origin);
}

}  // namespace

WindowBackEnd::~WindowBackEnd() = default;

std::shared_ptr<WindowBackEnd> setWindowBackEnd(std::shared_ptr<WindowBackEnd> next) {
    Installed& slot = installed();
    MutexLock lock(slot.mutex);
    return std::exchange(slot.backEnd, std::move(next));
}

HWND GetParent(HWND window) {
    const auto windows = backEnd();
    HWND parent = nullptr;
    // parent starts null and stays null on failure. A parentless window and an unknown one both
    // answer null, and only the last error tells them apart.
    if (!windows || !windows->parent(window, parent)) reported(false);
    return parent;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto windows = backEnd();
    if (!windows) {
        // Without a back end the call answers 0 with the error set. With one, the back end's
        // answer passes straight through and the last error is left alone.
        reported(false);
        return 0;
    }
    return windows->sendMessage(window, message, wParam, lParam);
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    const auto windows = backEnd();
    // The null check runs before the back-end check, so a null rect fails with
    // ERROR_INVALID_PARAMETER even when no back end is installed.
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return reported(windows && windows->windowRect(window, *rect));
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    const auto windows = backEnd();
    return reported(windows && windows->setWindowPos(window, insertAfter, x, y, cx, cy, flags));
}

int GetSystemMetrics(int index) {
    const auto windows = backEnd();
    // No last error is set in either case.
    return windows ? windows->systemMetrics(index) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    const auto windows = backEnd();
    HWND item = windows ? windows->dlgItem(dialog, id) : nullptr;
    // A missing back end and an id with no matching child both set 1400.
    if (!item) reported(false);
    return item;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    const auto windows = backEnd();
    POINT fromOrigin{}, toOrigin{};
    // Points move by the difference of the two client origins. Example: from a window at (100,50)
    // to one at (40,20), dx=60 and dy=30, so (5,5) becomes (65,35).
    if (!windows || !clientOriginOf(*windows, from, fromOrigin) || !clientOriginOf(*windows, to, toOrigin)) {
        reported(false);
        return 0;
    }
    const LONG dx = fromOrigin.x - toOrigin.x;
    const LONG dy = fromOrigin.y - toOrigin.y;
    // A null points array with a nonzero count converts nothing, but the offsets are still
    // returned.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Clearing the last error lets a caller tell a real 0 result, from equal origins, apart from a
    // failure.
    SetLastError(0);
    // Each offset keeps only its low 16 bits. Example: dx=60 and dy=-1 give 0xFFFF003C, which
    // becomes a negative int.
    return static_cast<int>((static_cast<std::uint32_t>(dy & 0xFFFF) << 16) |
                            static_cast<std::uint32_t>(dx & 0xFFFF));
}

BOOL ScreenToClient(HWND window, POINT* point) {
    const auto windows = backEnd();
    POINT origin{};
    // Unlike in MapWindowPoints, a null window does not mean the screen here; it fails with 1400,
    // as a null point does.
    if (!point || !windows || !window || !windows->clientOrigin(window, origin)) return reported(false);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

BOOL LockWindowUpdate(HWND window) {
    const auto windows = backEnd();
    return reported(windows && windows->lockWindowUpdate(window));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    const auto windows = backEnd();
    return reported(windows && windows->invalidateRect(window, rect, erase != FALSE));
}

BOOL SetWindowTextW(HWND window, const char16_t* text) {
    const auto windows = backEnd();
    // Null text is passed on as an empty string, so back ends always receive a valid string.
    return reported(windows && windows->setWindowText(window, text ? text : u""));
}

}  // namespace plat
