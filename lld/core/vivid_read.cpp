// The read loop: one block of image data per call, with the JPEG header the driver builds or patches,
// both sides of a duplex sheet, the fill of images that end short, and the preparation of the next sheet,
// whose failures wait for the next call so that the finished sheet is delivered first.
#include <algorithm>
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/core/exif_patch.h"
#include "lld/core/jfif_header.h"
#include "lld/core/read_window.h"
#include "lld/core/scan_failure.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/settings_window.h"

namespace {

constexpr std::size_t kMarkerRoom = 2;  // a restart or end-of-image marker behind a block

DWORD McuDivisor(BYTE subsampling) {
    return subsampling == 1 ? 4 : subsampling == 2 ? 2 : 1;
}

}  // namespace

bool VIVIDAvadovAVA::ScannerWritesJpegFiles() const {
    constexpr BYTE kWritesJpegFiles = 0x02;  // inquiry byte 164
    return m_RudizorScanner.m_Inquiry.ExtCaps3 & kWritesJpegFiles;
}

DWORD VIVIDAvadovAVA::Read(BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                           DWORD* pdwBoundary) {
    *pstrMetaOut = nullptr;
    if (m_ulStatus < ZRNLLD_STATUS_LOCKED) {
        LogError(u"Read failed because m_ulStatus is %d", m_ulStatus.load());
        return ZRNLLD_ERR_WRONG_SEQUENCE;
    }
    ReadCall call{pbyBufferOut, *pstActualSizeOut};
    DWORD result = 0;
    try {
        result = ReadBlock(call, pstrMetaOut);
        *pstActualSizeOut = call.size;
        if (result == ZRNLLD_READ_BUFFER_TOO_SMALL ||
            call.refused) {  // nothing happened: the caller asks again
            *pdwBoundary = m_dwBoundary;
            return result;
        }
    } catch (const ScanFailure& failure) {
        m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
        m_dwSheetCount = 0;
        *pstActualSizeOut = 0;
        if (m_ulStatus > ZRNLLD_STATUS_LOCKED && !call.released) {
            m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
            m_RudizorScanner.DoReleaseUnit(0);
            m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
        }
        m_ulStatus =
            failure.code == ZRNLLD_ERR_LAMP_WARMING_UP ? ZRNLLD_STATUS_WARMING_UP : ZRNLLD_STATUS_LOCKED;
        result = failure.code;
        if (*pstrMetaOut) {
            plat::SysFreeString(*pstrMetaOut);
            *pstrMetaOut = nullptr;
        }
    }
    *pdwBoundary = m_dwBoundary;
    if (m_dwBoundary == ZRNHAL_BOUNDARY_JOB && m_bNewFamily) result = EndJob(result);
    return result;
}

// The end of a job in the 12-byte family: the unit held since the job started is released, unless the
// window keeps it for the next job or the device is gone.
DWORD VIVIDAvadovAVA::EndJob(DWORD result) {
    if (result == ZRNLLD_ERR_CANNOT_CONNECT) {
        m_bUnitHeld = false;
        return result;
    }
    if (m_pSettings->GetWindowDescription().FeedFlags & 0x80) return result;
    m_bUnitHeld = false;
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    const bool released = m_RudizorScanner.DoReleaseUnit(2);
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (released) return result;
    const int code = m_RudizorScanner.GetFailureCode();
    LogError(u"CancelOperation failed because m_RudizorScanner.ReleaseUnit(1) failed with %d", code);
    return static_cast<DWORD>(code);
}

DWORD VIVIDAvadovAVA::ReadBlock(ReadCall& call, BSTR* pstrMetaOut) {
    const bool scannerHeader = ScannerWritesJpegFiles();

    if (m_dwBoundary == ZRNHAL_BOUNDARY_JOB) {
        // An error held back from the previous job's last sheet comes first.
        if (m_bDeferredError) {
            m_bDeferredError = 0;
            throw ScanFailure{m_dwDeferredError};
        }
        const ReadWindow before(m_pSettings->GetWindowDescription(), m_bBlockTransfer);
        if (before.jpeg && scannerHeader &&
            std::min<std::size_t>(call.capacity, m_dwMaxTransfer) < kExifFirstBlockMinimum) {
            call.size = 0;
            return ZRNLLD_READ_BUFFER_TOO_SMALL;
        }
        if (const DWORD code = RefuseBufferBeforeJob(call, before, scannerHeader)) {
            call.size = 0;
            call.refused = true;
            return code;
        }
        m_bFilling = 0;
        m_dwImageNumber = 1;
        m_dwSheetNumber = 1;
        m_dwTraySheets = 0;
        m_bSideEnded[0] = m_bSideEnded[1] = false;
        for (int side = 0; side < 2; ++side) {
            m_dwSideChunks[side] = m_dwLastChunk[side] = m_dwSideBytes[side] = 0;
            m_byRestartIndex[side] = 0;
            m_dwReportedLines[side] = m_dwMcuCount[side] = 0;
        }
        if (const DWORD code = PrepareScan(1))
            throw Failure(u"Read failed because PrepareScan() failed", code);
    }

    const ReadWindow w(m_pSettings->GetWindowDescription(), m_bBlockTransfer);
    const bool startOfJob = m_dwBoundary == ZRNHAL_BOUNDARY_JOB;
    const bool startOfSheet = startOfJob || m_dwBoundary == ZRNHAL_BOUNDARY_PAGE;
    if (startOfSheet) {
        if (m_bDeferredError) {
            m_bDeferredError = 0;
            throw ScanFailure{m_dwDeferredError};
        }
        m_dwBytesPerLine = w.bytesPerLine;
    }
    if (m_dwBytesPerLine == 0)
        throw Failure(u"Read failed because the window has no bytes per line", ZRNLLD_ERR_LLD_FAILURE);

    const int side = m_bBackSide ? 1 : 0;
    const bool newImage =
        startOfSheet ||
        (m_dwBoundary == ZRNHAL_BOUNDARY_SIDE && w.duplex && side == 1 && !m_bAlternateSides) ||
        (w.jpeg && w.duplex && m_bAlternateSides && side == 1 && m_dwSideBytes[0] == 0 &&
         m_dwSideBytes[1] == 0);
    bool firstExifBlock = false;
    if (newImage) {
        if (m_dwBoundary == ZRNHAL_BOUNDARY_PAGE) ResetSheetValues();
        if (!w.jpeg) {
            if (!(m_bAlternateSides && m_dwSideChunks[0] != m_dwSideChunks[1] && !m_bBlockTransfer))
                m_dwSideLines[side] = m_dwSideChunks[side] = 0;
        } else {
            m_dwSideLines[side] = m_dwSideChunks[side] = 0;
            m_dwImageBytes[side] = 0;
            if (!scannerHeader) return DeliverJfifHeader(call, w, startOfSheet, pstrMetaOut);
            firstExifBlock = true;
        }
    }
    return ReadImageBlock(call, w, firstExifBlock, pstrMetaOut);
}

// The first call of a job must have room for what it delivers before the preparation feeds a sheet: a
// refusal after the feed would end the job with that sheet taken from the stack and never delivered. The
// header room is the smallest JFIF header of the window (without restart markers, which the preparation
// may switch on), so no buffer that could have held the header is refused here.
DWORD VIVIDAvadovAVA::RefuseBufferBeforeJob(const ReadCall& call, const ReadWindow& w, bool scannerHeader) {
    if (w.jpeg && !scannerHeader) {
        const ExifTexts texts = MakeExifTexts(m_strFriendlyName);
        DWORD headerSize = 0;
        if (!AVGetJFIFHeaderSize(w.subsampling, w.mode == 5 ? 24 : 8, &headerSize, false, texts.make,
                                 texts.model) ||
            call.capacity >= headerSize)
            return 0;
        LogError(u"Read failed because Actual size is less then header size.");
        return ZRNLLD_ERR_LLD_FAILURE;
    }
    const std::size_t room =
        w.jpeg && call.capacity > kMarkerRoom ? call.capacity - kMarkerRoom : call.capacity;
    const std::size_t chunk = std::min<std::size_t>(room, w.mode > 2 ? m_dwMaxTransfer : m_dwMinTransfer);
    const std::size_t lineUnit = w.duplex ? 2 * std::size_t{w.bytesPerLine} : w.bytesPerLine;
    if (chunk >= lineUnit) return 0;
    LogError(u"Read failed because buffer size(%d) is less then 1 line", static_cast<DWORD>(call.capacity));
    return ZRNLLD_ERR_INVALID_PARAMETER;
}

void VIVIDAvadovAVA::ResetSheetValues() {
    for (int side = 0; side < 2; ++side) {
        m_dwSideLines[side] = m_dwSideChunks[side] = m_dwSideBytes[side] = 0;
        m_byRestartIndex[side] = 0;
        m_dwReportedLines[side] = m_dwMcuCount[side] = 0;
    }
}

DWORD VIVIDAvadovAVA::DeliverJfifHeader(ReadCall& call, const ReadWindow& w, bool startOfSheet,
                                        BSTR* pstrMetaOut) {
    const ExifTexts texts = MakeExifTexts(m_strFriendlyName);
    DWORD headerSize = 0;
    if (!AVGetJFIFHeaderSize(w.subsampling, w.mode == 5 ? 24 : 8, &headerSize, m_bAlternateByStrip != 0,
                             texts.make, texts.model))
        throw Failure(u"Read failed because AVGetJFIFHeaderSize() failed", ZRNLLD_ERR_LLD_FAILURE);
    if (call.capacity < headerSize)
        throw Failure(u"Read failed because Actual size is less then header size.", ZRNLLD_ERR_LLD_FAILURE);
    const auto values = JfifHeaderValuesForWindow(
        w.window, w.sideLines, QuantTable(m_abQuantizationTables.data(), kQuantTableSize),
        QuantTable(m_abQuantizationTables.data() + kQuantTableSize, kQuantTableSize),
        m_bAlternateByStrip != 0, texts.make, texts.model);
    if (!values || !AVMakeJFIFHeader({call.buffer, call.capacity}, *values))
        throw Failure(u"Read failed because AVGetJFIFHeaderSize() failed", ZRNLLD_ERR_LLD_FAILURE);
    if (startOfSheet) m_bBackSide = w.backOnly;
    const int side = m_bBackSide ? 1 : 0;
    if (startOfSheet) m_dwImageBytes[side] = 0;
    call.size = headerSize;
    m_dwImageBytes[side] += headerSize;
    BlockFacts facts;
    facts.bytes = headerSize;
    DeliverMetaData(w, facts, pstrMetaOut);
    if (w.interleaved && m_bAlternateSides) m_bBackSide ^= 1;
    m_dwBoundary = ZRNHAL_BOUNDARY_BLOCK;
    return 0;
}

DWORD VIVIDAvadovAVA::ReadImageBlock(ReadCall& call, const ReadWindow& w, bool firstExifBlock,
                                     BSTR* pstrMetaOut) {
    if (m_dwBoundary == ZRNHAL_BOUNDARY_JOB) m_bBackSide = w.backOnly;
    const int side = m_bBackSide ? 1 : 0;
    DWORD chunk = BlockChunk(call, w, side);
    if (!w.jpeg && w.fill && m_bFilling) return DeliverFillBlock(call, w, chunk, pstrMetaOut);

    if (w.jpeg) chunk = m_bNewFamily ? chunk / 64 * 64 : (chunk >= 2 ? (chunk - 2) / 64 * 64 + 2 : 0);
    if (firstExifBlock && chunk < kExifFirstBlockMinimum) {
        call.size = 0;
        return ZRNLLD_READ_BUFFER_TOO_SMALL;
    }
    m_RudizorScanner.m_dwTimeout = m_dwImageTimeout;
    m_ulStatus = ZRNLLD_STATUS_SCANNING;

    BlockFacts facts;
    DWORD count = 0;
    bool end = false, strip = false;
    const ExifTexts texts = firstExifBlock ? MakeExifTexts(m_strFriendlyName) : ExifTexts{};
    const bool ok = ReadDeviceBlock(call, w, side, firstExifBlock, texts, chunk, count, end, strip, facts);

    m_dwLastChunk[side] = chunk;
    if (m_dwLastChunk[1 - side] == 0) m_dwLastChunk[1 - side] = chunk;
    if (strip && !end) {
        m_dwReportedLines[side] += facts.v2;
        m_dwMcuCount[side] = facts.v2 * facts.v1 / 64 / McuDivisor(w.subsampling);
    }
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (!ok) {
        if (static_cast<DWORD>(m_RudizorScanner.m_nLastError) != kErrorBlankPage)
            throw Failure(u"Read failed because ReadImageData() failed",
                          static_cast<DWORD>(m_RudizorScanner.GetFailureCode()));
        end = true;
        facts.blank = true;
    }
    if (firstExifBlock)
        count = static_cast<DWORD>(PatchExifMakeModel({call.buffer, call.capacity}, count, texts));
    call.size = count;
    if (!w.jpeg && w.interleaved && m_bAlternateSides && !m_bAlternateByStrip && m_bSideEnded[1 - side])
        end = true;

    m_dwImageBytes[side] += count;
    m_dwSideLines[side] += count / m_dwBytesPerLine;
    m_dwSideBytes[side] += count;
    ++m_dwSideChunks[side];
    bool ended = end || m_dwSideLines[side] >= w.sideLines;

    if (!ended) {
        if (strip && w.jpeg)
            AppendMarker(call, side, AVPutRestartMarker(m_byRestartIndex[side]++, call.rest()));
        m_dwBoundary = ZRNHAL_BOUNDARY_BLOCK;
    } else if (EndSideOfBlock(call, w, side, end, count, ended, facts, pstrMetaOut)) {
        return 0;
    }

    facts.lines = call.size / m_dwBytesPerLine;
    facts.bytes = static_cast<DWORD>(call.size);
    facts.ended = ended;
    if (m_bAlternateByStrip && ended)
        facts.mcu =
            m_dwMcuCount[side] ? m_dwMcuCount[side] : facts.v2 * facts.v1 / 64 / McuDivisor(w.subsampling);
    DeliverMetaData(w, facts, pstrMetaOut);
    if (ended && m_dwBoundary >= ZRNHAL_BOUNDARY_PAGE) AdvanceCounters();

    if (m_dwBoundary < ZRNHAL_BOUNDARY_PAGE && end && w.interleaved) m_bSideEnded[side] = true;
    if (w.interleaved) TurnToNextSide(w, side, ended, strip);
    return 0;
}

// The bytes one block may ask of the device: what the buffer holds (less the room a JPEG block keeps for
// the marker a strip end or the image's end puts behind it) up to the transfer size, in whole lines for a
// raw window, no more than the side has left, and no more than the other side's last block while the sides
// alternate with blocks of unequal size.
DWORD VIVIDAvadovAVA::BlockChunk(const ReadCall& call, const ReadWindow& w, int side) {
    const DWORD bpl = m_dwBytesPerLine;
    const DWORD lineUnit = w.duplex ? 2 * bpl : bpl;
    const std::size_t room =
        w.jpeg && call.capacity > kMarkerRoom ? call.capacity - kMarkerRoom : call.capacity;
    DWORD chunk =
        static_cast<DWORD>(std::min<std::size_t>(room, w.mode > 2 ? m_dwMaxTransfer : m_dwMinTransfer));
    if (chunk < lineUnit) {
        LogError(u"Read failed because buffer size(%d) is less then 1 line",
                 static_cast<DWORD>(call.capacity));
        throw ScanFailure{ZRNLLD_ERR_INVALID_PARAMETER};
    }
    if (w.jpeg) return chunk;
    chunk = chunk / lineUnit * lineUnit;
    const DWORD remaining = w.sideLines > m_dwSideLines[side] ? w.sideLines - m_dwSideLines[side] : 0;
    chunk = static_cast<DWORD>(std::min<std::uint64_t>(chunk, std::uint64_t{remaining} * bpl));
    const DWORD other = m_dwLastChunk[1 - side];
    if (!m_bBlockTransfer && !m_bAlternateByStrip && m_bAlternateSides && w.interleaved &&
        m_dwLastChunk[0] != m_dwLastChunk[1] && !m_bFilling && other != 0)
        chunk = std::min(chunk, other);
    return chunk;
}

// One read of image data into the call's buffer: the first EXIF block at the size its texts give, a JPEG
// block of the 10-byte family two bytes short, the start of an auto-cropped raw side through its own
// read, else `chunk` as it is. False when the device failed.
bool VIVIDAvadovAVA::ReadDeviceBlock(ReadCall& call, const ReadWindow& w, int side, bool firstExifBlock,
                                     const ExifTexts& texts, DWORD& chunk, DWORD& count, bool& end,
                                     bool& strip, BlockFacts& facts) {
    DWORD dataCount = 0;
    if (firstExifBlock)
        chunk = static_cast<DWORD>(ExifFirstReadSize(texts));
    else if (w.jpeg && !m_bNewFamily)
        chunk = chunk >= 2 ? chunk - 2 : 0;
    else if (!w.jpeg && m_bNewFamily && w.autoCrop && m_dwSideBytes[side] == 0)
        return ReadCroppedStart(call.buffer, chunk, count, end, facts, dataCount, strip);
    return ReadImageData(call.buffer, chunk, &count, &end, &facts.v1, &facts.v2, &facts.v3, &dataCount,
                         &strip);
}

// A side ended with this block: the end-of-image marker, the side or sheet boundary, and a raw window that
// is filled to its length goes on filling. True when a side that brought no bytes handed the call on to the
// next read, which has delivered the block.
bool VIVIDAvadovAVA::EndSideOfBlock(ReadCall& call, const ReadWindow& w, int side, bool end, DWORD count,
                                    bool& ended, BlockFacts& facts, BSTR* pstrMetaOut) {
    if (w.jpeg && !ScannerWritesJpegFiles()) {
        AppendMarker(call, side, AVPutEndOfImage(call.rest()));
        m_dwSideBytes[side] = m_dwImageBytes[side];
    }
    const bool otherOpen = m_bNewFamily || w.jpeg ? !m_bSideEnded[1 - side] : side == 0;
    if (w.interleaved && otherOpen)
        m_dwBoundary = ZRNHAL_BOUNDARY_SIDE;
    else
        FinishSheet(call, w);
    if (!w.jpeg && w.fill && m_dwSideLines[side] < w.sideLines) {
        m_dwFillBoundary = m_dwBoundary;
        m_dwBoundary = ZRNHAL_BOUNDARY_BLOCK;
        m_bFilling = 1;
        ended = false;
        if (count != 0) return false;
        if (end && w.interleaved) m_bSideEnded[side] = true;
        std::size_t size = call.capacity;
        DWORD boundary = 0;
        const DWORD again = Read(call.buffer, &size, pstrMetaOut, &boundary);
        call.size = size;
        if (again != 0) throw ScanFailure{again};
        return true;
    }
    if (m_dwReportedLines[side] != 0) facts.v2 += m_dwReportedLines[side];
    return false;
}

// Which side the next block of an interleaved window belongs to.
void VIVIDAvadovAVA::TurnToNextSide(const ReadWindow& w, int side, bool ended, bool strip) {
    const bool otherEnded = m_bSideEnded[1 - side];
    bool change = false;
    if (m_bAlternateSides && !m_bAlternateByStrip && !m_bFilling)
        change = !w.jpeg || !otherEnded;
    else if (m_bAlternateByStrip && strip && !m_bFilling)
        change = !otherEnded;
    else if (ended && (!m_bAlternateSides || m_bAlternateByStrip))
        change = true;
    if (change) m_bBackSide ^= 1;
}
