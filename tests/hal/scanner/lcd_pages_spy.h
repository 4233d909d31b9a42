#pragma once
// A scanner object that records the LCD pages it is asked to draw instead of drawing them.
#include <string>
#include <vector>
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/zrn_hal_scanner.h"

namespace kdx::testing {

class LcdPagesSpy : public CZRNHALScanner {
  public:
    using CZRNHALScanner::CZRNHALScanner;

    bool RenderInfoPage(plat::DWORD dwSlot) override {
        rendered.push_back(dwSlot);
        return true;
    }
    std::u16string ShowTwainReadyScreen() override {
        ++readyScreens;
        return TwainScreenId;
    }

    std::vector<plat::DWORD> rendered;
    int readyScreens = 0;
};

}  // namespace kdx::testing
