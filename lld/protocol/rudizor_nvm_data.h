#pragma once
#include <cstddef>
#include <string>
#include "support/suite_types.h"

// The scanner's NVRAM record (128 bytes): big-endian in the device, little-endian on the host.
struct __attribute__((packed)) RudizorNVMData {
    DWORD PadScanCount;
    DWORD ADFSimplexScanCount;
    DWORD ADFDuplexScanCount;
    DWORD FlatbedScanCount;
    short LeadingEdgeFlatbed;
    short SideEdgeFlatbed;
    short LeadingEdgeADFFront;
    short SideEdgeADFFront;
    short LeadingEdgeADFRear;
    short SideEdgeADFRear;
    WORD BornMonth;
    WORD BornDay;
    WORD BornYear;
    WORD FirstScanMonth;
    WORD FirstScanDay;
    WORD FirstScanYear;
    WORD VerticalMagnification;
    WORD HorizontalMagnification;
    BYTE CCDType;
    BYTE ScanSpeed;
    char SerialNumber[24];  // 8-bit characters
    WORD PowerSavingMinutes;
    BYTE AutoFeed;
    DWORD RollerCount;
    DWORD MultifeedCount;
    DWORD JamCount;
    BYTE Unnamed85;
    char IdentifyInfo[16];
    char FormalName[16];
    BYTE Unnamed118[4];
    WORD PowerOffMinutes;
    BYTE Unnamed124[4];
};
static_assert(sizeof(RudizorNVMData) == 128);
static_assert(offsetof(RudizorNVMData, BornMonth) == 28 && offsetof(RudizorNVMData, SerialNumber) == 46);
static_assert(offsetof(RudizorNVMData, PowerSavingMinutes) == 70 &&
              offsetof(RudizorNVMData, RollerCount) == 73);
static_assert(offsetof(RudizorNVMData, JamCount) == 81 && offsetof(RudizorNVMData, PowerOffMinutes) == 122);

// An NVRAM reply is read into a zeroed buffer at least this long, so the 128-byte copy behind either header
// form stays inside it.
inline constexpr std::size_t kNVRAMReplyMinBuffer = 133;

// Turns the multi-byte fields between device and host order; the same call works both ways.
void ConvertNVMDataByteOrder(RudizorNVMData& record);

// The record's trace dump.
std::u16string NVMDataDumpText(const RudizorNVMData& record);
