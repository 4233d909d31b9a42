#pragma once
#include <cstdint>
#include <memory>
#include "platform/base/export.h"
#include "platform/base/types.h"

// The calls the suite makes on native windows, with the platform's names and meanings, dispatched to the
// window back end the process installed: the substitute has no window system of its own, so a host that
// shows windows (a Qt host, a test's fake) installs one. Without one every call fails with 1400, as on a
// handle that names no window. Coordinates are screen pixels unless a call says client coordinates: a
// window's client area starts at its rectangle's top-left corner (windows here have no frames).
namespace plat {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct RECT {
    LONG left, top, right, bottom;
    friend bool operator==(const RECT&, const RECT&) = default;
};
struct POINT {
    LONG x, y;
    friend bool operator==(const POINT&, const POINT&) = default;
};

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// The property sheet's message for its tab control's handle.
inline constexpr UINT PSM_GETTABCONTROL = 0x474;

// SetWindowPos flags: keep the size, keep the position, keep the Z order, show the window.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;

// GetSystemMetrics: the dialog frame's width and height.
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;

// What a window system does for the calls below. Each call answers false (or null) for a window it does
// not know. Called on the thread that owns the windows.
class PLAT_API WindowBackEnd {
  public:
    virtual ~WindowBackEnd();
    virtual bool parent(HWND window, HWND& parent) = 0;
    virtual LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool windowRect(HWND window, RECT& rect) = 0;
    // x and y in the client coordinates of the window's parent (screen coordinates for a top-level one).
    virtual bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) = 0;
    virtual int systemMetrics(int index) = 0;
    virtual HWND dlgItem(HWND dialog, int id) = 0;
    // The screen position of the window's client area.
    virtual bool clientOrigin(HWND window, POINT& origin) = 0;
    // Null unlocks.
    virtual bool lockWindowUpdate(HWND window) = 0;
    virtual bool invalidateRect(HWND window, const RECT* rect, bool erase) = 0;
    virtual bool setWindowText(HWND window, const char16_t* text) = 0;
};

// Installs the process's back end and answers the one it replaces; null leaves none. Any thread.
PLAT_API std::shared_ptr<WindowBackEnd> setWindowBackEnd(std::shared_ptr<WindowBackEnd> backEnd);

// The platform's calls. Null for a window without a parent (no error then) or that is unknown (1400).
PLAT_API HWND GetParent(HWND window);
PLAT_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLAT_API BOOL GetWindowRect(HWND window, RECT* rect);
PLAT_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// 0 for an index the back end does not know, or without a back end.
PLAT_API int GetSystemMetrics(int index);
PLAT_API HWND GetDlgItem(HWND dialog, int id);
// Converts `count` points from `from`'s client coordinates to `to`'s (null: the screen) and answers the
// horizontal offset in the low word and the vertical one in the high word; 0 with 1400 on failure.
PLAT_API int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
PLAT_API BOOL ScreenToClient(HWND window, POINT* point);
PLAT_API BOOL LockWindowUpdate(HWND window);
PLAT_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
PLAT_API BOOL SetWindowTextW(HWND window, const char16_t* text);

}  // namespace plat
