/*
 * Fills in the factory state of the simulated KDX: the inquiry fields, the NVRAM contents and the
 * records that the command set serves unless a test changes them.
 */
#include "sim/kdx_model.h"

namespace sim {

Model defaultModel() {
    Model m;
    Inquiry& q = m.inquiry;
    q.vendor = "BRANTOML";
    q.product = "KDX Scanner";
    q.revision = "1.07";
    q.adfMaxWidth = 2550;   // 8.5 inch
    q.adfMaxLength = 4200;  // 14 inch
    q.adfHardMaxLengthHigh = 0;
    q.adfHardMaxLength = 30000;
    q.scannerKind = 0x0021;  // sheet-fed, duplex
    q.features = 0x01C4;     // bits 2, 6, 7 and 8: JPEG, truncation and the extended modes
    q.opticalResolution = 600;
    q.maxResolution = 600;
    q.maxResolutionAlt = 1200;
    q.halftones = {1, 2, 3, 4};
    q.errorDiffusionCount = 1;
    q.lineartBound = 32;
    q.grayBound = 4;
    q.colorBound = 4;
    q.halftoneBound = 32;
    q.gray4Bound = 8;
    q.errorDiffusionBound = 32;
    q.buttons = 2;
    q.words80 = {0x0100, 0x0200, 0x0300, 0x0400};
    // Lamp control, no window between sheets, buttons; power-off time; truncation lengths.
    q.abilities = {0x2B, 0x40, 0x00, 0x01, 0x00};
    q.yCbCr = 0;
    // Bit 0 also reaches the scan engine each time the host reserves the scanner.
    q.extraAbilities = 0x11;  // LCD strings; the scanner writes complete JPEG files
    q.bytes98 = {0x11, 0x22, 0x33, 0x44};
    q.frontLevels = {100, 120, 140};
    q.rearLevels = {200, 190, 180};

    // A SEND of an NVRAM block replaces all of these values, and the power-saving and power-off
    // minutes can also be replaced by their own SENDs.
    Nvram& n = m.nvram;
    n.padScans = 1234;
    n.adfSimplexScans = 56789;
    n.adfDuplexScans = 4321;
    n.flatbedScans = 0;
    n.edges = {12, -8, 30, -4, 28, 6};
    n.bornMonth = 3;
    n.bornDay = 14;
    n.bornYear = 2011;
    n.firstScanMonth = 4;
    n.firstScanDay = 2;
    n.firstScanYear = 2011;
    n.verticalMagnification = 1000;
    n.horizontalMagnification = 1000;
    n.ccdType = 1;
    n.scanSpeed = 2;
    n.serialNumber = "KDX1A0012345";
    n.powerSavingMinutes = 15;
    n.autoFeed = 0;
    n.rollerCount = 61234;
    n.multifeedCount = 17;
    n.jamCount = 9;
    n.identifyInfo = "KDX";
    n.formalName = "KDX Portable";
    n.powerOffMinutes = 240;

    // Byte 6 is overwritten by each LED number the host sends, so later button status reads report
    // that number.
    m.buttonStatus = {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03};
    m.calibrationFormat = {0x14, 0x40, 1,    16,   0,    0x80, 0x20, 0x21, 0x22, 0x0F, 0xA0, 0x0F, 0xB0,
                           0x0F, 0xC0, 0x00, 0x10, 0x00, 0x11, 0x00, 0x12, 0x23, 0x0F, 0xD0, 0x00, 0x13};
    m.lcdStrings = {{1, "Scan to PDF"}, {2, "Scan to Picture"}, {3, "Scan to E-mail"}};
    m.lcdStringValue = 0x00010203;
    // The duplex transfer READ reports both values, and each reserve passes them to the scan
    // engine.
    m.duplexTransferMode = 1;
    m.duplexTransferValue = 0x0203;
    m.lampStatus = 1;
    m.adfStatus = 1;
    return m;
}

}  // namespace sim
