#pragma once
#include <vector>
#include "platform/windows/window_back_end_fake.h"

namespace kdx::testing {

// A property sheet in the recording window back end: the sheet at (100, 100) of `width` x `height`, its tab
// control and one page window inside, and the OK, Cancel, Apply and Help buttons along its bottom.
struct FakeSheet {
    plat::HWND sheet = nullptr, tab = nullptr, page = nullptr;
    std::vector<plat::HWND> buttons;
};
FakeSheet MakeFakeSheet(plat::FakeWindowBackEnd& windows, plat::LONG width, plat::LONG height);

}  // namespace kdx::testing
