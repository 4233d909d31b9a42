/*
 * Converts the 128-byte NVRAM record between device big-endian and host order by reversing each
 * multi-byte field in place, and formats the record as a trace dump. Character arrays and single
 * bytes are never touched, so applying the conversion twice restores the record.
 */
#include "lld/protocol/rudizor_nvm_data.h"

#include <string_view>
#include "lld/protocol/byte_order.h"
#include "platform/base/format.h"

void ConvertNVMDataByteOrder(RudizorNVMData& record) {
    const auto b = rudizor::recordBytes(record);
    // These offsets are the four scan counters (0 to 12) and the roller, multifeed and jam
    // counters (73, 77, 81).
    for (std::size_t at : {0, 4, 8, 12, 73, 77, 81})
        rudizor::flip(b, at, 4);
    // Offsets 16 to 42 cover the six signed edge offsets and the eight date and magnification
    // words, ending where CCDType starts at 44.
    for (std::size_t at = 16; at < 44; at += 2)
        rudizor::flip(b, at, 2);
    rudizor::flip(b, 70, 2);
    // 70 is the power-saving minutes and 122 the power-off minutes.
    rudizor::flip(b, 122, 2);
}

std::u16string NVMDataDumpText(const RudizorNVMData& r) {
    return plat::FormatW(
        u"\nPad Scan Count: %u\nADF Single Mode Scan Count: %u\nADF Duplex Mode Scan Count: %u\n"
        u"Fletbed Scan Count: %u\nLeading Edge Fletbed: %d\nSide Edge Fletbed: %d\n"
        u"Leading Edge ADF Front Page: %d\nSide Edge ADF Front Page: %d\n"
        u"Leading Edge ADF Rear Page: %d\nSide Edge ADF Rear Page: %d\n"
        u"BornMonth: %u\nBornDay: %u\nBornYear: %u\nFirstScanMonth: %u\nFirstScanDay: %u\nFirstScanYear: %u\n"
        u"Vertical Magnification: %u\nHorizontal Magnification: %u\nCCD Type: 0x%02X\nScan Speed: 0x%02X\n"
        u"SN: %S\nPower Saving Time: %u\nAuto Feed: 0x%02X\nRoller Count: %u\nMultifeed Count: %u\n"
        u"Jam Count: %u\nIdentify Info: %S\nFormal Name: %S\nPower Off Time: %u\n",
        r.PadScanCount, r.ADFSimplexScanCount, r.ADFDuplexScanCount, r.FlatbedScanCount, r.LeadingEdgeFlatbed,
        r.SideEdgeFlatbed, r.LeadingEdgeADFFront, r.SideEdgeADFFront, r.LeadingEdgeADFRear, r.SideEdgeADFRear,
        r.BornMonth, r.BornDay, r.BornYear, r.FirstScanMonth, r.FirstScanDay, r.FirstScanYear,
        r.VerticalMagnification, r.HorizontalMagnification, r.CCDType, r.ScanSpeed,
        rudizor::fixedText(r.SerialNumber, sizeof r.SerialNumber), r.PowerSavingMinutes, r.AutoFeed,
        r.RollerCount, r.MultifeedCount, r.JamCount,
        rudizor::fixedText(r.IdentifyInfo, sizeof r.IdentifyInfo),
        rudizor::fixedText(r.FormalName, sizeof r.FormalName), r.PowerOffMinutes);
}
