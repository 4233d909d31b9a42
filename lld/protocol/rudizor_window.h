#pragma once
#include <cstddef>
#include "support/suite_types.h"

// The scanner's window descriptor (111 bytes, host order). Distances are in 1/1200 inch. The settings
// model fills it; the command layer sends it, converted to the active command family's form.
struct __attribute__((packed)) RudizorWindow {
    BYTE Identify;
    BYTE Reserved;
    WORD XRes;
    WORD YRes;
    DWORD XStart;
    DWORD YStart;
    DWORD Width;
    DWORD Length;
    BYTE Brightness;
    BYTE Threshold;
    BYTE Contrast;
    BYTE ImageComp;  // 0 line art, 1 dithered line art, 2 gray, 5 colour
    BYTE BitsPerChannel;
    WORD HalftoneNum;
    BYTE RIF;
    WORD BitOrder;
    BYTE CompressType;
    BYTE CompressArg;
    WORD wPaperLength;
    BYTE Reserved2[4];  // the last byte: bit 5 long-document mode, bit 3 paperweight
    BYTE VendorSP;
    BYTE VSPLength;
    BYTE ADF;
    BYTE Highlight;
    BYTE Shadow;
    WORD PixelNum;  // bytes per line, low 16 bits
    WORD LineNum;   // lines, low 16 bits
    BYTE UseTrans;
    BYTE IRExposureFactor;
    WORD RExposure;
    WORD GExposure;
    WORD BExposure;
    BYTE SetCapEx1;
    BYTE AutofocusLinesPerSteps;
    BYTE HiBytePixelNum;  // bytes per line, bits 16-23
    BYTE HiByteLineNum;   // lines, bits 16-23
    BYTE BackgroundLines;
    BYTE PagesPerJob;
    BYTE MFDenable;
    BYTE MFDlevel;
    BYTE JpegQuality;         // 65
    BYTE Reserved66[12];      // 66-77
    BYTE BlurStrength;        // 78
    BYTE SharpenStrength;     // 79
    BYTE Reserved80;          // 80
    BYTE BlankPageThreshold;  // 81
    BYTE Reserved82[5];       // 82-86
    BYTE CropStraighten;      // 87: 1 auto-crop, 2 straighten, 3 both
    BYTE Reserved88[8];       // 88-95
    BYTE Rotation;            // 96: 1 = 90, 2 = 180, 3 = 270 degrees
    BYTE Reserved97[10];      // 97-106
    DWORD FeedFlags;          // 107-110
};
static_assert(sizeof(RudizorWindow) == 111);
static_assert(offsetof(RudizorWindow, Brightness) == 22 && offsetof(RudizorWindow, HalftoneNum) == 27);
static_assert(offsetof(RudizorWindow, Reserved2) == 36 && offsetof(RudizorWindow, ADF) == 42);
static_assert(offsetof(RudizorWindow, PixelNum) == 45 && offsetof(RudizorWindow, SetCapEx1) == 57);
static_assert(offsetof(RudizorWindow, MFDlevel) == 64 && offsetof(RudizorWindow, BlurStrength) == 78);
static_assert(offsetof(RudizorWindow, CropStraighten) == 87 && offsetof(RudizorWindow, Rotation) == 96);
static_assert(offsetof(RudizorWindow, FeedFlags) == 107);

// The SET WINDOW parameter list: an 8-byte header in front of the descriptor (119 bytes, host order).
struct __attribute__((packed)) RudizorWindowParameterList {
    BYTE Reserved[6];
    WORD DescriptorLength;
    RudizorWindow Window;
};
static_assert(sizeof(RudizorWindowParameterList) == 119);

// The colour matrix: nine 16-bit values row by row (0x400 is 1.0 on the diagonal), held as 16 bytes and
// one further 16-bit value, in host order.
struct __attribute__((packed)) RudizorColorMatrix {
    BYTE abValues[16];  // the first eight values
    WORD wLast;         // the ninth

    WORD value(std::size_t i) const {
        return i < 8 ? static_cast<WORD>(abValues[2 * i] | (abValues[2 * i + 1] << 8)) : wLast;
    }
};
static_assert(sizeof(RudizorColorMatrix) == 18);
