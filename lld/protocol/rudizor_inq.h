#pragma once
#include <cstddef>
#include <span>
#include <string>
#include "support/suite_types.h"

// The scanner's inquiry record in host order (167 bytes). The classic family receives it in this layout,
// big-endian; the 12-byte family converts its extended inquiry reply into it. The names are those of the
// record's trace dump.
struct __attribute__((packed)) RudizorInq {
    BYTE ProductQualifier;  // 6 = the scanner
    BYTE RMB_DType;
    BYTE IVersion;
    BYTE AENC;
    BYTE AdditionalLength;  // bytes that follow byte 4
    BYTE SIDReserved[2];
    BYTE Addr;
    char VendorIdent[8];  // 8-bit characters, not terminated
    char ProductIdent[16];
    char ProductReversion[4];  // the firmware revision
    BYTE Ability;
    BYTE OpticalResolution;  // in 100 dpi
    BYTE MaximumResolution;  // in 100 dpi
    BYTE ExtendedAbility;
    WORD MaxGrayXRes;
    WORD MaxGrayYRes;
    WORD MaxColorXRes;
    WORD MaxColorYRes;
    WORD MaxSizeReadByDriver;
    BYTE AbilityEx1;  // bit 7 lamp control; bit 1 the window need not be sent again between sheets
    BYTE AbilityEx2;  // bit 2 buttons
    BYTE AbilityEx3;  // bit 4 colour matrix
    BYTE LineDif;
    BYTE ColorPixelBound;
    BYTE GrayPixelBound;
    BYTE Gray4bitsPixelBound;
    BYTE LineartPixelBound;
    BYTE HalftonePixelBound;
    BYTE ErrorDiffusionPixelBound;
    BYTE ChannelsPerPixel;
    BYTE BitsPerChannel;
    BYTE ScannerType;
    BYTE HalftoneNum;
    BYTE ErrorDiffusionNum;
    BYTE HalftoneIndex[10];
    WORD MaxShadingTarget;
    WORD TransparencyMaxWidth;
    WORD TransparencyMaxLength;
    WORD FlatbedMaxWidth;
    WORD FlatbedMaxLength;
    WORD ADFMaxWidth;  // 1/300 inch
    WORD ADFMaxLength;
    WORD OpticalResEx;
    BYTE ASICShadingTableType;  // 0x80 and 0x81: 8-bit gamma tables
    BYTE ButtonNumber;
    BYTE AbilityEx4;
    BYTE AbilityEx5;  // bit 2 truncation lengths
    BYTE AbilityEx6;  // bit 1 background raster
    BYTE ByModelFields[32];
    BYTE AbilityEx7;
    BYTE YCbCrCapability;
    BYTE ADFHardMaxLengthHighByte;
    WORD ADFHardMaxLength;
    BYTE AbilityEx8;
    WORD ExtValues[6];    // 134-145
    BYTE ExtCaps1[5];     // 146-150; 149 bits 0 and 2: power-off time supported
    WORD ExtValue151;     // 151-152
    BYTE ExtCaps2[7];     // 153-159
    BYTE ExtBytes160[4];  // 160-163, as the extended reply has them
    BYTE ExtCaps3;        // 164: bit 0 LCD strings present, bit 1 the scanner writes complete JPEG files
    WORD ExtValue165;     // 165-166
};
static_assert(sizeof(RudizorInq) == 167);
static_assert(offsetof(RudizorInq, ProductReversion) == 32 && offsetof(RudizorInq, AbilityEx1) == 50);
static_assert(offsetof(RudizorInq, HalftoneNum) == 63 && offsetof(RudizorInq, FlatbedMaxLength) == 83);
static_assert(offsetof(RudizorInq, ADFMaxWidth) == 85 && offsetof(RudizorInq, ASICShadingTableType) == 91);
static_assert(offsetof(RudizorInq, ByModelFields) == 96 && offsetof(RudizorInq, ADFHardMaxLength) == 131);
static_assert(offsetof(RudizorInq, AbilityEx8) == 133 && offsetof(RudizorInq, ExtValue151) == 151);
static_assert(offsetof(RudizorInq, ExtCaps3) == 164 && offsetof(RudizorInq, ExtValue165) == 165);

// The extended inquiry reply is asked for in two steps: a 5-byte head whose bytes 3-4 give its length,
// then the reported length's low 8 bits.
inline constexpr std::size_t kInquiryHeadLength = 5;
// The reply buffer is zeroed and at least this long, so every fixed field the conversion reads is inside
// it; what the device did not send reads as 0.
inline constexpr std::size_t kInquiryReplyMinBuffer = 256;

// The record made from an extended inquiry reply. `reply` holds the bytes that arrived (anything from 0
// bytes up); `lengthByte` is the length that was asked for (the reported length mod 256), against which
// the string and list offsets are checked. No field is read past what arrived.
RudizorInq InquiryFromVendorReply(std::span<const BYTE> reply, std::size_t lengthByte);

// Turns the 16-bit fields between device and host order; the same call works both ways.
void ConvertInquiryByteOrder(RudizorInq& record);

// The record's trace dump: one "Name: value" line per field.
std::u16string InquiryDumpText(const RudizorInq& record);
