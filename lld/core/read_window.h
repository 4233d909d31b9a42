/*
 * Decodes the selected window once into the flags and counts the read loop needs, and keeps its
 * own copy of the window.
 */
#pragma once
#include "lld/protocol/rudizor_window.h"
#include "support/suite_types.h"

// What the read loop needs of the selected window, read once per call.
struct ReadWindow {
    explicit ReadWindow(const RudizorWindow& w, bool blockTransfer)
        : window(w),
          jpeg(w.CompressType != 0),
          duplex(w.SetCapEx1 & 0x10),
          backOnly(w.SetCapEx1 & 0x08),
          mode(w.ImageComp),
          subsampling(w.CompressArg),
          lines(w.LineNum | (DWORD{w.HiByteLineNum} << 16)),
          bytesPerLine(w.PixelNum | (DWORD{w.HiBytePixelNum} << 16)),
          fill(w.Reserved2[0] & 0x01),
          feeder(w.ADF & 0x80),
          autoCrop(w.CropStraighten != 0),
          oneSheet(w.PagesPerJob != 0),
          keepUnit(w.FeedFlags & 0x80),
          interleaved(blockTransfer ? duplex && jpeg : duplex),
          sideLines(interleaved ? lines / 2 : lines) {}

    RudizorWindow window;
    bool jpeg, duplex, backOnly;
    BYTE mode, subsampling;
    DWORD lines, bytesPerLine;
    bool fill, feeder, autoCrop, oneSheet, keepUnit, interleaved;
    DWORD sideLines;  // L
};
