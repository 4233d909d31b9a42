/*
 * Implements a test window system that keeps windows in a map keyed by handles it mints from a
 * counter, and appends one text line per back-end call so tests can compare what was asked.
 * addWindow, setTabControl and setSystemMetric build the scene. The overridden back-end calls log
 * a line, then read or change that map, while rectOf, textOf and isShown read it back without
 * logging. InstalledFakeWindows swaps a fresh fake into the process-wide slot and restores the
 * previous back end when it ends, so nested instances must end in reverse order of creation.
 */
#include "platform/windows/window_back_end_fake.h"

#include <cstdio>
#include "platform/base/utf.h"

namespace plat {

// Prints the handle's numeric value in lowercase hex with a 0x prefix, so handle 3 becomes "0x3"
// and null becomes "0x0". The 24-char buffer holds the 18 characters a 64-bit value needs, plus
// the terminator.
std::string windowName(HWND window) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%zx",
                  static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

InstalledFakeWindows::InstalledFakeWindows() : fake_(std::make_shared<FakeWindowBackEnd>()) {
    // Keeps the replaced back end so the destructor can put it back; it is null when none was
    // installed.
    previous_ = setWindowBackEnd(fake_);
}

InstalledFakeWindows::~InstalledFakeWindows() {
    setWindowBackEnd(std::move(previous_));
}

HWND FakeWindowBackEnd::addWindow(HWND parent, RECT rect, int id) {
    // Handles are consecutive integers from 1, so the first window is 0x1, no window is ever null,
    // and no handle is reused.
    HWND window = reinterpret_cast<HWND>(next_++);
    // New windows start hidden, with empty text and no tab control.
    windows_[window] = Window{parent, rect, id, {}, false, nullptr};
    return window;
}

void FakeWindowBackEnd::setTabControl(HWND sheet, HWND tab) {
    // at throws std::out_of_range for a sheet that addWindow did not create.
    windows_.at(sheet).tab = tab;
}

void FakeWindowBackEnd::setSystemMetric(int index, int value) {
    metrics_[index] = value;
}

// The shared lookup for every read-only query; it returns null for an unknown handle.
const FakeWindowBackEnd::Window* FakeWindowBackEnd::find(HWND window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

RECT FakeWindowBackEnd::rectOf(HWND window) const {
    const Window* w = find(window);
    return w ? w->rect : RECT{};
}

const std::u16string& FakeWindowBackEnd::textOf(HWND window) const {
    // The result is a reference, so an unknown window needs a string that outlives the call, and
    // this static provides it.
    static const std::u16string none;
    const Window* w = find(window);
    return w ? w->text : none;
}

bool FakeWindowBackEnd::isShown(HWND window) const {
    const Window* w = find(window);
    return w && w->shown;
}

// The call is logged even for an unknown window, and parent is left untouched when the lookup
// fails.
bool FakeWindowBackEnd::parent(HWND window, HWND& parent) {
    record("GetParent " + windowName(window));
    const Window* w = find(window);
    if (!w) return false;
    parent = w->parent;
    return true;
}

LRESULT FakeWindowBackEnd::sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    char line[96];
    std::snprintf(line, sizeof line, "SendMessageW %s 0x%x %zu %zd", windowName(window).c_str(), message,
                  static_cast<std::size_t>(wParam), static_cast<std::ptrdiff_t>(lParam));
    record(line);
    const Window* w = find(window);
    // Only PSM_GETTABCONTROL has an answer. Every other message, and any message to an unknown
    // window, is logged and yields 0. A sheet never given to setTabControl answers null.
    if (w && message == PSM_GETTABCONTROL) return reinterpret_cast<LRESULT>(w->tab);
    return 0;
}

bool FakeWindowBackEnd::windowRect(HWND window, RECT& rect) {
    record("GetWindowRect " + windowName(window));
    const Window* w = find(window);
    if (!w) return false;
    rect = w->rect;
    return true;
}

bool FakeWindowBackEnd::setWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                                     UINT flags) {
    char line[128];
    std::snprintf(line, sizeof line, "SetWindowPos %s %s %d,%d %dx%d flags=0x%x", windowName(window).c_str(),
                  windowName(insertAfter).c_str(), x, y, cx, cy, flags);
    record(line);
    const auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    Window& w = it->second;
    // A move keeps the current width and height and puts the corner at x,y from the parent's
    // client origin, which here is the parent's rectangle corner. Example: with the parent at
    // (100,50), x=6,y=6 on a 20x10 window gives (106,56)-(126,66).
    if (!(flags & SWP_NOMOVE)) {
        POINT origin{0, 0};
        // A top-level window, or a parent missing from the map, keeps origin (0,0), so x and y act
        // as screen coordinates.
        if (w.parent) clientOrigin(w.parent, origin);
        const LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
        w.rect = {origin.x + x, origin.y + y, origin.x + x + width, origin.y + y + height};
    }
    // Sizing runs after the move, so the new size anchors at the new corner.
    if (!(flags & SWP_NOSIZE)) {
        w.rect.right = w.rect.left + cx;
        w.rect.bottom = w.rect.top + cy;
    }
    // No call here ever hides a window, and insertAfter and SWP_NOZORDER are only logged.
    if (flags & SWP_SHOWWINDOW) w.shown = true;
    return true;
}

int FakeWindowBackEnd::systemMetrics(int index) {
    record("GetSystemMetrics " + std::to_string(index));
    const auto it = metrics_.find(index);
    // An index never given to setSystemMetric answers 0.
    return it == metrics_.end() ? 0 : it->second;
}

HWND FakeWindowBackEnd::dlgItem(HWND dialog, int id) {
    record("GetDlgItem " + windowName(dialog) + " " + std::to_string(id));
    // Windows are scanned in handle order, which is creation order. With duplicate ids under one
    // dialog, the earliest added window wins.
    for (const auto& [handle, w] : windows_)
        if (w.parent == dialog && w.id == id) return handle;
    return nullptr;
}

// Unlike the other back-end calls, this one records nothing, so a move logs only its single
// SetWindowPos line.
bool FakeWindowBackEnd::clientOrigin(HWND window, POINT& origin) {
    const Window* w = find(window);
    if (!w) return false;
    origin = {w->rect.left, w->rect.top};
    return true;
}

bool FakeWindowBackEnd::lockWindowUpdate(HWND window) {
    record("LockWindowUpdate " + windowName(window));
    // Null always unlocks and succeeds. Locking fails for an unknown window, or while any window
    // is already locked, even the same one.
    if (window && (!find(window) || locked_)) return false;
    locked_ = window;
    return true;
}

bool FakeWindowBackEnd::invalidateRect(HWND window, const RECT* rect, bool erase) {
    // The call only logs, and no invalidated area is tracked. The result tells only whether the
    // window exists.
    record("InvalidateRect " + windowName(window) + (rect ? " rect" : " all") + (erase ? " erase" : ""));
    return find(window) != nullptr;
}

bool FakeWindowBackEnd::setWindowText(HWND window, const char16_t* text) {
    // The public SetWindowTextW turns null text into an empty string before it reaches this call.
    record("SetWindowTextW " + windowName(window) + " " + toUtf8(text));
    const auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    it->second.text = text;
    return true;
}

}  // namespace plat
