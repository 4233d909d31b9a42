#pragma once
#include <gtest/gtest.h>
#include <string_view>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/render_lcd.h"

// One frame of `text` as the LCD pages draw it, measured and then drawn unscrolled, with the fonts of the
// prefix's model folder: what a page of one unscrolled frame holds on the device.
inline std::vector<plat::BYTE> RenderLcdFrame(std::u16string_view text, int language) {
    CRenderLCD renderer(kLcdFrameWidth, kLcdFrameHeight, language);
    plat::LONG widest = 0;
    renderer.RenderText(text, true, widest, 0);
    renderer.RenderText(text, false, widest, 0);
    std::vector<plat::BYTE> frame(kLcdFrameSize);
    EXPECT_TRUE(renderer.GetBitmapFile(frame, kLcdFramePixelSize, 1, false));
    return frame;
}
