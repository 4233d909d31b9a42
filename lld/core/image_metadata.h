#pragma once
#include <cstdint>
#include <string_view>
#include "lld/protocol/rudizor_window.h"
#include "platform/com/bstr.h"
#include "support/logging_mixin.h"
#include "support/suite_types.h"

// The metadata document of one block of a scan: the template resource (XML 120) filled with where the
// block belongs, how it is encoded, the image's dimensions and sizes, from the scan window, the read
// state of the driver object and the current settings document.

// Everything the driver object hands over for one document. Sides are indexed 0 front, 1 back.
struct ImageMetaDataInput {
    // The block.
    RudizorWindow window{};  // the selected window
    DWORD lines = 0;         // whole lines in the block (0 for a JPEG header block)
    DWORD bytes = 0;         // bytes delivered in the buffer, markers and a driver-built header included
    bool ended = false;      // the block ends the side's image
    std::u16string_view documentSourceId;  // the selected window's document source
    DWORD width = 0;                       // V1, the width in pixels the scanner reported (0 when none)
    DWORD length = 0;                      // V2, the length in lines the scanner reported (0 when none)
    bool blank = false;                    // the scanner reported a blank page

    // The read state of the driver object.
    DWORD bytesPerLine = 0;      // m_dwBytesPerLine
    bool backSide = false;       // m_bBackSide
    DWORD sideLines[2] = {};     // m_dwSideLines, this block counted
    DWORD sideBytes[2] = {};     // m_dwSideBytes, this block counted
    bool blockTransfer = false;  // m_bBlockTransfer
    DWORD pageNumber = 1;        // m_dwPageNumber
    DWORD imageNumber = 1;       // m_dwImageNumber
    DWORD sheetNumber = 1;       // m_dwSheetNumber
    DWORD traySheets = 0;        // m_dwTraySheets
    bool trayMark = false;       // m_bFrontTray or m_bRearTray
    bool bothSourceKinds = false;

    // The device and the settings.
    bool truncationSupported = false;     // inquiry byte 94 bit 2
    DWORD tailTruncation = 0;             // of the selected window
    std::u16string_view currentSettings;  // the settings object's current document
    // The current document's version (CurrentVersion of the settings object), which alone then finds
    // what was read from that text; 0 when only the text is known, which is then compared.
    std::uint64_t settingsVersion = 0;
};

struct ImageMetaDataResult {
    plat::Bstr document;
    DWORD bytesPerLine = 0;  // m_dwBytesPerLine afterwards: the cropped width at the end of a cropped image
};

// The document of one image side. A raw duplex window with block transfer delivers both sides
// line-interleaved in one image, and gets the both-sides document instead. False, logged through `log`
// at error level and with no document, when the template or the settings cannot be read or a value
// cannot be written. Owner thread of the driver object.
bool GenerateImageMetaData(const ImageMetaDataInput& input, LoggingMixin& log, ImageMetaDataResult& result);

// The document of a line-interleaved image of both sides: side "Both", the front and back image
// sources and streams named apart.
bool GenerateImageMetaDataBothSides(const ImageMetaDataInput& input, LoggingMixin& log,
                                    ImageMetaDataResult& result);
