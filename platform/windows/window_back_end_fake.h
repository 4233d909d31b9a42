#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/windows/window_calls.h"

namespace plat {

// A window system for tests: a tree of window rectangles in screen coordinates, each window's client area
// its whole rectangle, and every call recorded as one line ("SetWindowPos 0x3 6,6 0x0 flags=0x45"). Moving
// a window leaves its children where they are. Owner thread only.
class PLAT_API FakeWindowBackEnd final : public WindowBackEnd {
  public:
    // A new window under `parent` (null: a top-level one) with its screen rectangle and dialog item id.
    HWND addWindow(HWND parent, RECT rect, int id = 0);
    // The tab control a sheet answers PSM_GETTABCONTROL with.
    void setTabControl(HWND sheet, HWND tab);
    void setSystemMetric(int index, int value);

    RECT rectOf(HWND window) const;
    const std::u16string& textOf(HWND window) const;
    bool isShown(HWND window) const;
    const std::vector<std::string>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // The window whose update is locked, or null.
    HWND locked() const { return locked_; }

    bool parent(HWND window, HWND& parent) override;
    LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool windowRect(HWND window, RECT& rect) override;
    bool setWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) override;
    int systemMetrics(int index) override;
    HWND dlgItem(HWND dialog, int id) override;
    bool clientOrigin(HWND window, POINT& origin) override;
    bool lockWindowUpdate(HWND window) override;
    bool invalidateRect(HWND window, const RECT* rect, bool erase) override;
    bool setWindowText(HWND window, const char16_t* text) override;

  private:
    struct Window {
        HWND parent = nullptr;
        RECT rect{};
        int id = 0;
        std::u16string text;
        bool shown = false;
        HWND tab = nullptr;
    };
    const Window* find(HWND window) const;
    void record(std::string line) { calls_.push_back(std::move(line)); }

    std::map<HWND, Window> windows_;
    std::map<int, int> metrics_;
    std::vector<std::string> calls_;
    HWND locked_ = nullptr;
    std::uintptr_t next_ = 1;
};

// A fresh fake installed for the owner's lifetime; the back end it replaced comes back afterwards.
class PLAT_API InstalledFakeWindows final {
  public:
    InstalledFakeWindows();
    InstalledFakeWindows(const InstalledFakeWindows&) = delete;
    InstalledFakeWindows& operator=(const InstalledFakeWindows&) = delete;
    ~InstalledFakeWindows();

    FakeWindowBackEnd* operator->() const { return fake_.get(); }

  private:
    std::shared_ptr<FakeWindowBackEnd> fake_;
    std::shared_ptr<WindowBackEnd> previous_;
};

// A window handle as the fake's call lines print it.
PLAT_API std::string windowName(HWND window);

}  // namespace plat
