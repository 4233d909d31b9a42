#pragma once
#include <functional>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Message boxes. Nobody sits at the substitute machine to press a button, so a box is a line
// "caption: text" on standard error (and to the hook, when one is installed) and is answered with OK at
// once: a box never blocks the process that shows it.
namespace plat {

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;

inline constexpr int IDOK = 1;

// Shows `text` under `caption` (the platform's "Error" when null; a null text is empty) and answers IDOK.
// The window and the type (buttons, icon) are accepted and change nothing. Any thread.
PLAT_API int MessageBoxW(HWND window, const char16_t* text, const char16_t* caption, UINT type);

using MessageBoxHook = std::function<void(std::u16string_view line)>;

// Installs a hook that receives each box's "caption: text" as well (an empty function removes it) and
// returns the previous one. Any thread; the hook is called with an internal lock held, so it must not
// show a message box.
PLAT_API MessageBoxHook setMessageBoxHook(MessageBoxHook hook);

}  // namespace plat
