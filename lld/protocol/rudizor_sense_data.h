#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include "support/suite_types.h"

// The scanner's sense data in host form: 32 bytes, multi-byte fields little-endian. Both command families
// fill it from their own wire form; the rest of the driver reads only this form.
struct __attribute__((packed)) RudizorSenseData {
    BYTE ErrorCode;     // sense response code
    BYTE SegNum;        // segment number
    BYTE SenseKey;      // bits 0-3 the sense key; 0x20 the incorrect-length indicator
    DWORD InfoBytes;    // information
    BYTE AddLength;     // additional sense length
    DWORD CommandInfo;  // after an automatic sense request: bytes the failed data phase moved
    BYTE ASC;           // additional sense code
    BYTE ASCQ;          // additional sense code qualifier
    BYTE FRUCode;       // field-replaceable unit
    BYTE SenseKeySpecific[3];
    DWORD ASByte;      // vendor field; a block size in the 12-byte family
    BYTE Vendor1High;  // vendor value 1 (the image width in pixels), bits 16-23
    WORD Vendor1Low;   // bits 0-15
    BYTE Vendor2High;  // vendor value 2 (the image length in lines), bits 16-23
    WORD Vendor2Low;   // bits 0-15
    DWORD Vendor3;     // vendor value 3

    DWORD vendorValue1() const { return (DWORD{Vendor1High} << 16) | Vendor1Low; }
    DWORD vendorValue2() const { return (DWORD{Vendor2High} << 16) | Vendor2Low; }
    BYTE senseKey() const { return SenseKey & 0x0F; }
    bool incorrectLength() const { return (SenseKey & 0x20) != 0; }
};
static_assert(sizeof(RudizorSenseData) == 32);
static_assert(offsetof(RudizorSenseData, InfoBytes) == 3 && offsetof(RudizorSenseData, CommandInfo) == 8);
static_assert(offsetof(RudizorSenseData, ASC) == 12 && offsetof(RudizorSenseData, ASByte) == 18);
static_assert(offsetof(RudizorSenseData, Vendor1High) == 22 && offsetof(RudizorSenseData, Vendor2Low) == 26);
static_assert(offsetof(RudizorSenseData, Vendor3) == 28);

// Sizes of the wire forms.
inline constexpr std::size_t kClassicSenseLength = 22;     // classic REQUEST SENSE
inline constexpr std::size_t kClassicAltSenseLength = 32;  // the same with the alternate format
inline constexpr std::size_t kVendorSenseLength = 44;      // the 12-byte family's sense reply

// The host form of a classic REQUEST SENSE record (22 or 32 bytes as received, big-endian fields).
// Bytes beyond what arrived stay 0.
RudizorSenseData SenseFromClassicWire(std::span<const BYTE> wire);

// The host form of the 12-byte family's 44-byte sense reply. A shorter reply fills what it covers.
RudizorSenseData SenseFromVendorReply(std::span<const BYTE> reply);

// The driver's device error code for the sense data (a pure function of the sense key, ASC and ASCQ).
int SenseToErrorCode(const RudizorSenseData& sense);
