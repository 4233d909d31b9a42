// The steps of the read loop around the image read: the end of a sheet with the next sheet's
// preparation, the fill with background lines, the first read of an auto-cropped image, and the
// metadata of each block.
#include <algorithm>
#include <cstring>
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/core/image_metadata.h"
#include "lld/core/read_window.h"
#include "lld/core/scan_failure.h"
#include "lld/core/vivid_avadov_ava.h"

// Adds bytes written into the call's buffer to both the call size and the side's image byte count.
// For a compressed window, MetaDataInput reports that count as the side's bytes, so these bytes
// count toward later offsets.
void VIVIDAvadovAVA::AppendMarker(ReadCall& call, int side, std::size_t written) {
    call.size += written;
    m_dwImageBytes[side] += static_cast<DWORD>(written);
}

// Both sides of the sheet are read: the unit is released, the feeder looked at and the next sheet
// prepared. Failures of these steps are held back for the next call, so this call still delivers the
// sheet's last block.
void VIVIDAvadovAVA::FinishSheet(ReadCall& call, const ReadWindow& w) {
    // FinishSheet returns nothing, so a failure reaches the caller only through m_bDeferredError
    // and m_dwDeferredError. A later failure in the same call would overwrite the code, but every
    // path returns right after calling defer.
    const auto defer = [&](const char16_t* text, DWORD code) {
        LogError(text);
        m_bDeferredError = 1;
        m_dwDeferredError = code;
    };
    // Clears both side-ended flags so the next sheet starts with neither side finished, even if a
    // later step fails.
    m_bSideEnded[0] = m_bSideEnded[1] = false;
    // m_dwTraySheets counts only the sheets finished while a front or rear tray flag is set.
    if (m_bFrontTray || m_bRearTray) ++m_dwTraySheets;
    m_dwBoundary = ZRNHAL_BOUNDARY_PAGE;
    // The release gets its own timeout. The command timeout is restored right after, whether or
    // not the release succeeded, so later commands do not keep the release timeout.
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    const bool released = m_bNewFamily ? m_RudizorScanner.ReleaseUnitNew(0) : m_RudizorScanner.ReleaseUnit(0);
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    // Marked released even when the release fails, so the caller does not repeat it for this
    // sheet.
    call.released = true;
    // When the release fails, the sheet is not counted and the feeder is not checked.
    if (!released) {
        defer(u"Read failed because ReleaseUnit() failed",
              static_cast<DWORD>(m_RudizorScanner.GetFailureCode()));
        return;
    }
    ++m_dwSheetCount;
    // Without a feeder, media stays 1, so bit 0 is set and m_dwSheetCount is kept. With a feeder,
    // MediaCheck overwrites it.
    BYTE media = 1;
    if (w.feeder) {
        if (const DWORD code = MediaCheck(&media)) {
            defer(u"PrepareScan failed because MediaCheck() failed", code);
            return;
        }
    }
    // A clear bit 0 restarts the sheet count. For example, media 0x02 gives 0x02 & 1 = 0, so the
    // count becomes 0.
    if (!(media & 1)) m_dwSheetCount = 0;
    // Only after image 1, when a second window exists and both source kinds are not selected, the
    // settings switch windows. They use the alternate window (second off) when there is one,
    // otherwise the second window.
    if (m_dwImageNumber == 1 && m_pSettings->HasSecondWindow() && !m_pSettings->BothSourceKinds()) {
        if (m_pSettings->HasAlternateWindow()) {
            m_pSettings->SetUseAlternateWindow(true);
            m_pSettings->SetUseSecondWindow(false);
        } else {
            m_pSettings->SetUseSecondWindow(true);
        }
    }
    // A one-sheet window ends the job here: the boundary becomes job, the status goes back to
    // locked, and PrepareScan is never called.
    if (w.oneSheet) {
        m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
        m_ulStatus = ZRNLLD_STATUS_LOCKED;
        return;
    }
    const DWORD code = PrepareScan(media);
    // Sets the boundary back to page, so any value PrepareScan left in m_dwBoundary does not
    // become this block's boundary.
    m_dwBoundary = ZRNHAL_BOUNDARY_PAGE;
    if (code == 0) return;
    // Running out of paper is not an error; it ends the job the same way a one-sheet window does.
    if (code == kErrorNoPaper) {
        m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
        m_ulStatus = ZRNLLD_STATUS_LOCKED;
        return;
    }
    defer(u"Read failed because PrepareScan() failed", code);
}

// Delivers a block of background fill in place of image data for the current side, and ends the
// side once its line count reaches the window's side length.
DWORD VIVIDAvadovAVA::DeliverFillBlock(ReadCall& call, const ReadWindow& w, DWORD chunk, BSTR* pstrMetaOut) {
    const int side = m_bBackSide ? 1 : 0;
    // For duplex block transfers, the chunk is cut down to a whole number of units of 2 ×
    // alignment × line bytes. With alignment 4 and 1000 bytes per line, the unit is 8000, so 20000
    // becomes 16000, while 5000 stays 5000. max keeps an alignment of 0 from making the unit 0,
    // and 64-bit math keeps the product from overflowing.
    if (w.duplex && m_bBlockTransfer) {
        const std::uint64_t unit =
            std::uint64_t{2} * std::max<DWORD>(m_dwDuplexLineAlign, 1) * m_dwBytesPerLine;
        if (chunk > unit) chunk = static_cast<DWORD>(chunk / unit * unit);
    }
    FillWithBackgroundValue(call.buffer, chunk);
    m_dwSideBytes[side] += chunk;
    // Integer division: bytes of a partial line are added to m_dwSideBytes but not to
    // m_dwSideLines.
    m_dwSideLines[side] += chunk / m_dwBytesPerLine;
    ++m_dwSideChunks[side];
    const bool complete = m_dwSideLines[side] >= w.sideLines;
    if (complete) {
        m_bFilling = 0;
        // Filling ends with the boundary that was stored in m_dwFillBoundary, not a fixed one.
        m_dwBoundary = m_dwFillBoundary;
    } else {
        m_dwBoundary = ZRNHAL_BOUNDARY_BLOCK;
    }
    call.size = chunk;
    BlockFacts facts;
    facts.lines = chunk / m_dwBytesPerLine;
    facts.bytes = chunk;
    facts.ended = complete;
    // Metadata is built before the side is flipped, so it describes the side just filled.
    // DeliverMetaData throws on failure, so the steps after it are then skipped.
    DeliverMetaData(w, facts, pstrMetaOut);
    if (complete) {
        if (w.duplex) m_bBackSide ^= 1;
        // When the fill boundary is page or above, the sheet is done: the side flags are cleared,
        // the front side is selected again, and the page, image and sheet numbers advance.
        if (m_dwBoundary >= ZRNHAL_BOUNDARY_PAGE) {
            m_bSideEnded[0] = m_bSideEnded[1] = false;
            m_bBackSide = 0;
            AdvanceCounters();
        }
    }
    // Always returns 0; a failure leaves only as the ScanFailure thrown by DeliverMetaData.
    return 0;
}

// The first read of an auto-cropped image: one line of the window's width, then the cropped width from
// the sense data, then the rest of the chunk in whole cropped lines.
bool VIVIDAvadovAVA::ReadCroppedStart(BYTE* buffer, DWORD& chunk, DWORD& count, bool& end, BlockFacts& facts,
                                      DWORD& dataCount, bool& strip) {
    // The first read is exactly one line of the window's width, before the cropped width is known.
    const DWORD first = m_dwBytesPerLine;
    if (!ReadImageData(buffer, first, &count, &end, &facts.v1, &facts.v2, &facts.v3, &dataCount, &strip))
        return false;
    RudizorSenseData sense{};
    // If the sense request fails, the call still succeeds with only that first line read, and
    // m_dwBytesPerLine keeps the window's width.
    if (!m_RudizorScanner.RequestSenseNew(&sense, 0)) return true;
    // A width the window cannot hold is not taken: the image keeps the window's width.
    if (sense.ASByte > 0 && sense.ASByte <= m_dwBytesPerLine) m_dwBytesPerLine = sense.ASByte;
    // The chunk is cut down to whole cropped lines. For example, 10000 bytes at a cropped width of
    // 3000 gives 9000. A chunk shorter than one line becomes 0, and the next check then returns.
    chunk = chunk / m_dwBytesPerLine * m_dwBytesPerLine;
    if (end || chunk <= count) return true;
    DWORD more = 0;
    // The rest is read behind the bytes already read. count is increased by the amount read even
    // when this read fails, and ok is returned either way.
    const bool ok = ReadImageData(buffer + count, chunk - count, &more, &end, &facts.v1, &facts.v2, &facts.v3,
                                  &dataCount, &strip);
    count += more;
    return ok;
}

void VIVIDAvadovAVA::AdvanceCounters() {
    ++m_dwPageNumber;
    ++m_dwImageNumber;
    ++m_dwSheetNumber;
}

// Builds one block's metadata and keeps a copy, taken by the BSTR's own length, in
// m_bstrLastMetaData for GetBackgroundData. A failed build or a null document throws ScanFailure
// with the LLD failure code.
void VIVIDAvadovAVA::DeliverMetaData(const ReadWindow& w, const BlockFacts& facts, BSTR* pstrMetaOut) {
    const std::u16string& source = m_pSettings->GetDocumentSourceID();
    if (!GenerateMetaData(w.window, facts.lines, facts.bytes, facts.ended, pstrMetaOut, source.c_str(),
                          facts.v1, facts.v2, facts.v3, facts.blank, facts.mcu) ||
        !*pstrMetaOut) {
        LogError(u"Read failed because GenerateMetaData() failed");
        throw ScanFailure{ZRNLLD_ERR_LLD_FAILURE};
    }
    m_bstrLastMetaData = plat::Bstr(std::u16string_view(*pstrMetaOut, plat::SysStringLen(*pstrMetaOut)));
}

ImageMetaDataInput VIVIDAvadovAVA::MetaDataInput(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes,
                                                 bool bEnded, const char16_t* strDocumentSourceID, DWORD dwV1,
                                                 DWORD dwV2, DWORD /*dwV3*/, bool bBlank, DWORD /*dwMcu*/) {
    ImageMetaDataInput input;
    input.window = window;
    input.lines = dwLines;
    input.bytes = dwBytes;
    input.ended = bEnded;
    // A null source ID becomes an empty string.
    input.documentSourceId = strDocumentSourceID ? strDocumentSourceID : u"";
    input.width = dwV1;
    input.length = dwV2;
    input.blank = bBlank;
    input.bytesPerLine = m_dwBytesPerLine;
    input.backSide = m_bBackSide != 0;
    // A JPEG image's bytes so far include its header and markers, so offsets and counts chain.
    const bool jpeg = window.CompressType != 0;
    for (int side = 0; side < 2; ++side) {
        input.sideLines[side] = m_dwSideLines[side];
        // A compressed window reports the side's image bytes, which include those added by
        // AppendMarker. An uncompressed window reports the bytes counted by the fill and read
        // steps.
        input.sideBytes[side] = jpeg ? m_dwImageBytes[side] : m_dwSideBytes[side];
    }
    input.blockTransfer = m_bBlockTransfer != 0;
    input.pageNumber = m_dwPageNumber;
    input.imageNumber = m_dwImageNumber;
    input.sheetNumber = m_dwSheetNumber;
    input.traySheets = m_dwTraySheets;
    input.trayMark = m_bFrontTray || m_bRearTray;
    input.bothSourceKinds = m_pSettings->BothSourceKinds();
    // The truncation flag comes from bit 0x04 of the inquiry's AbilityEx5.
    input.truncationSupported = m_RudizorScanner.m_Inquiry.AbilityEx5 & 0x04;
    input.tailTruncation = m_pSettings->GetSelectedWindow().tailTruncation;
    return input;
}

bool VIVIDAvadovAVA::BuildMetaData(MetaDataBuilder build, const RudizorWindow& window, DWORD dwLines,
                                   DWORD dwBytes, bool bEnded, BSTR* pstrMeta,
                                   const char16_t* strDocumentSourceID, DWORD dwV1, DWORD dwV2, DWORD dwV3,
                                   bool bBlank, DWORD dwMcu) {
    // With block documents off, the result is an empty document and success; the builder is not
    // called and m_dwBytesPerLine is unchanged.
    if (!m_bBuildBlockDocuments) {
        *pstrMeta = plat::Bstr(std::u16string_view()).detach();
        return true;
    }
    ImageMetaDataInput input =
        MetaDataInput(window, dwLines, dwBytes, bEnded, strDocumentSourceID, dwV1, dwV2, dwV3, bBlank, dwMcu);
    // The settings text is read in place: the builder keys what it took from it by its version.
    input.currentSettings = m_pSettings->CurrentView();
    input.settingsVersion = m_pSettings->CurrentVersion();
    ImageMetaDataResult result;
    // When the builder fails, false is returned and *pstrMeta is left as it was.
    if (!build(input, *this, result)) return false;
    // A cropped width the scanner reported as 0 would leave no line to count.
    if (result.bytesPerLine != 0) m_dwBytesPerLine = result.bytesPerLine;
    *pstrMeta = result.document.detach();
    return true;
}

// Differs from GenerateMetaDataBothSides only in which builder it passes to BuildMetaData.
bool VIVIDAvadovAVA::GenerateMetaData(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes, bool bEnded,
                                      BSTR* pstrMeta, const char16_t* strDocumentSourceID, DWORD dwV1,
                                      DWORD dwV2, DWORD dwV3, bool bBlank, DWORD dwMcu) {
    return BuildMetaData(&GenerateImageMetaData, window, dwLines, dwBytes, bEnded, pstrMeta,
                         strDocumentSourceID, dwV1, dwV2, dwV3, bBlank, dwMcu);
}

bool VIVIDAvadovAVA::GenerateMetaDataBothSides(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes,
                                               bool bEnded, BSTR* pstrMeta,
                                               const char16_t* strDocumentSourceID, DWORD dwV1, DWORD dwV2,
                                               DWORD dwV3, bool bBlank, DWORD dwMcu) {
    return BuildMetaData(&GenerateImageMetaDataBothSides, window, dwLines, dwBytes, bEnded, pstrMeta,
                         strDocumentSourceID, dwV1, dwV2, dwV3, bBlank, dwMcu);
}

// The data count is set to 0 before the scanner call, so it starts at 0 whatever that call writes.
bool VIVIDAvadovAVA::ReadImageData(BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, bool* pbEnd,
                                   DWORD* pdwValue1, DWORD* pdwValue2, DWORD* pdwValue3, DWORD* pdwDataCount,
                                   bool* pbSecond) {
    *pdwDataCount = 0;
    const bool ok = m_RudizorScanner.ReadImageData(pBuffer, dwSize, pdwCount, pbEnd, pdwValue1, pdwValue2,
                                                   pdwValue3, pdwDataCount, pbSecond);
    // The wake-up event is signalled after every read, whether it succeeded or failed.
    SignalWakeupEvent();
    return ok;
}
