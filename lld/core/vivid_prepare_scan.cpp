// Scan preparation: the unit ready, paper there, the lamp on, the unit reserved, the window and the
// tables sent, and the background raster captured, at the start of a job and (shorter) between sheets.
#include <cstring>
#include <new>
#include "lld/contract/read_boundaries.h"
#include "lld/contract/result_codes.h"
#include "lld/core/quantization_tables.h"
#include "lld/core/read_window.h"
#include "lld/core/scan_failure.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/record_bytes.h"
#include "lld/settings/settings_window.h"

namespace {

using namespace window_byte;

// When MediaCheck returns this code, CheckFeederPaper does not fail; it clears media to 0 instead.
// With bit 0 then clear, the empty-feeder test that follows throws, unless the job is starting
// with both source kinds and a second window.
constexpr int kMediaStatusAccepted = 75;
// This is the only lamp status that lets preparation go on. Statuses 0 and 2 throw the warming-up
// code, and any other value throws kErrorLampStatus.
constexpr BYTE kLampOn = 1;
// The mask keeps bits 7, 4 and 3. PrepareScanSteps stores SetCapEx1 through this mask and
// WindowChanged compares through it, so no other flag bit ever counts as a change.
constexpr BYTE kWindowFlagsMask = 0x98;  // continuous, duplex, back only

bool Bit(BYTE value, int bit) {
    // For example, Bit(0x98, 4) is 1 and Bit(0x98, 0) is 0.
    return (value >> bit) & 1;
}

DWORD WindowBytesPerLine(std::span<const BYTE> w) {
    // HiBytePixelNum becomes bits 16–23 above the 16-bit PixelNum. For example, PixelNum 0x0012
    // with a high byte of 1 gives 65554.
    return RecordU16(w, PixelNum) | (static_cast<DWORD>(RecordU8(w, HiBytePixelNum)) << 16);
}

}  // namespace

// The description comes from whichever window the settings currently select, so the block must be
// rebuilt after every SetUseSecondWindow or SetUseAlternateWindow call.
RudizorWindowParameterList VIVIDAvadovAVA::BuildWindowBlock() const {
    RudizorWindowParameterList list{};
    list.Window = m_pSettings->GetWindowDescription();
    list.Window.Reserved2[0] = 0;  // window byte 36 is not the device's
    // For example, PagesPerJob 1 gives 66 and PagesPerJob 0 gives 62, unless m_bAltFormat is set,
    // which makes it 71 either way.
    list.DescriptorLength = m_bAltFormat ? 71 : (list.Window.PagesPerJob ? 66 : 62);
    return list;
}

// Only ScanFailure is caught and turned into its code; any other exception from the steps leaves
// this call.
DWORD VIVIDAvadovAVA::PrepareScan(BYTE media) {
    try {
        PrepareScanSteps(media);
        return 0;
    } catch (const ScanFailure& failure) {
        return failure.code;
    }
}

void VIVIDAvadovAVA::PrepareScanSteps(BYTE media) {
    const RudizorInq& inquiry = m_RudizorScanner.m_Inquiry;
    // With this view, RecordU8(q, n) and RecordU16(q, n) read the inquiry record as raw bytes at
    // offset n.
    const std::span<const BYTE> q(reinterpret_cast<const BYTE*>(&inquiry), sizeof inquiry);

    // ChooseSheetWindow takes startOfJob by reference and can turn it true between sheets, so
    // every step after it sees the restart as a job start.
    bool startOfJob = m_dwBoundary == ZRNHAL_BOUNDARY_JOB;
    if (startOfJob) {
        // A new job clears any deferred error and goes back to the primary window before the first
        // block is built from it.
        m_bDeferredError = 0;
        m_dwDeferredError = 0;
        m_pSettings->SetUseSecondWindow(false);
        m_pSettings->SetUseAlternateWindow(false);
    }
    RudizorWindowParameterList block = BuildWindowBlock();
    // This check is made only when the driver builds the JPEG header itself.
    if (startOfJob && !ScannerWritesJpegFiles()) CheckJpegSideHeight(block);

    m_RudizorScanner.m_dwTimeout = m_dwShortTimeout;
    if (m_RudizorScanner.WaitForUnitReady() != 0)
        throw DeviceFailure(u"PrepareScan failed because WaitForUnitReady() failed");
    // This runs only when ADF bit 7 is set. It can change media, and ChooseSheetWindow receives
    // the changed value.
    if (Bit(block.Window.ADF, 7)) CheckFeederPaper(media, startOfJob);
    ChooseSheetWindow(block, media, startOfJob, q);
    // WindowChanged must run before the last-sheet values below are overwritten. When inquiry byte
    // 95 bit 1 is set, the raster is read in SendCalibrationAndTables instead.
    if (startOfJob && !Bit(RecordU8(q, 95), 1) && WindowChanged(block)) ReadBackgroundForWindow(block, q);
    // These are stored after every comparison, so the next sheet is compared with this one.
    m_wLastXResolution = block.Window.XRes;
    m_byLastMode = block.Window.ImageComp;
    m_byLastFlags = block.Window.SetCapEx1 & kWindowFlagsMask;
    // The window is sent at a job start, or on every sheet when inquiry byte 50 bit 1 is clear.
    if (startOfJob || !Bit(RecordU8(q, 50), 1)) SendWindowAndTables(block, q);
    SendCalibrationAndTables(block, q, startOfJob);
    // Reserving comes last, so a failure in any earlier step leaves the unit unreserved by this
    // call.
    ReserveAndStartScan();
}

// The driver's JPEG header says a side's height in 16 bits.
void VIVIDAvadovAVA::CheckJpegSideHeight(const RudizorWindowParameterList& block) {
    const ReadWindow window(block.Window, m_bBlockTransfer);
    // For example, a side of 70000 lines throws, while one of 65535 lines passes.
    if (window.jpeg && window.sideLines > 0xFFFF)
        throw Failure(u"PrepareScan failed because the image is too long for a JPEG header",
                      ZRNLLD_ERR_LLD_FAILURE);
}

// Paper in the feeder, and which tray it is in; `media` becomes 0 when the check accepted the sheet.
void VIVIDAvadovAVA::CheckFeederPaper(BYTE& media, bool startOfJob) {
    const bool bothKinds = m_pSettings->BothSourceKinds();
    // A media value of 0 skips MediaCheck, and bit 0 then decides that the feeder is empty.
    if (media != 0) {
        const DWORD code = MediaCheck(&media);
        if (code == kMediaStatusAccepted) {
            media = 0;
        } else if (code != 0) {
            throw Failure(u"PrepareScan failed because MediaCheck() failed", code);
        }
    }
    if (!Bit(media, 0) && !(startOfJob && bothKinds && m_pSettings->HasSecondWindow())) {
        // The count is zeroed before the throw, so the tray test below treats the next feed as a
        // first sheet.
        m_dwSheetCount = 0;
        throw Failure(u"PrepareScan failed because ADF is empty", kErrorNoPaper);
    }
    if (bothKinds) {
        m_bFrontTray = Bit(media, 0);
        m_bRearTray = 0;
    } else {
        // Bits 4–5 name the tray, and a tray is set only for a first sheet. For example, media
        // 0x21 gives trays 2, so the front tray is used while m_dwSheetCount is 0.
        const BYTE trays = (media >> 4) & 3;
        m_bFrontTray = trays == 2 && m_dwSheetCount == 0;
        m_bRearTray = trays == 1 && m_dwSheetCount == 0;
    }
}

// The window of this sheet. A changed window between sheets from the front tray restarts the job, which
// then chooses once more as at its start.
void VIVIDAvadovAVA::ChooseSheetWindow(RudizorWindowParameterList& block, BYTE media, bool& startOfJob,
                                       std::span<const BYTE> q) {
    const bool bothKinds = m_pSettings->BothSourceKinds();
    // The loop runs at most twice, because after a restart m_dwBoundary is JOB and the exit test
    // returns.
    for (;;) {
        if (startOfJob) PrepareJobStart(q);
        // For a rear-tray sheet the second window is chosen whenever one exists; otherwise the
        // primary window stays selected.
        if (m_pSettings->HasAlternateWindow() && m_bRearTray) {
            m_pSettings->SetUseSecondWindow(m_pSettings->HasSecondWindow());
            block = BuildWindowBlock();
        }
        if (startOfJob && (m_bFrontTray || m_bRearTray) && !bothKinds) {
            BYTE& flags = block.Window.SetCapEx1;
            // The value 0x00 becomes 0x08, 0x88 becomes 0x00, and 0x10 stays 0x10. Bit 7 is always
            // cleared below, and a single page per job is forced.
            if (!Bit(flags, 4) && !Bit(flags, 3))
                flags |= 0x08;
            else if (Bit(flags, 3))
                flags &= ~0x08;
            flags &= ~0x80;
            block.Window.PagesPerJob = 1;
        }
        const bool secondWindow = m_pSettings->HasSecondWindow();
        // A sheet counts as a front sheet in two cases: at a job start with a second window and no
        // tray, or between sheets after at least one sheet when the job does not use both source
        // kinds.
        const bool frontSheet =
            (startOfJob && secondWindow && !m_bFrontTray && !m_bRearTray) ||
            (m_dwBoundary == ZRNHAL_BOUNDARY_PAGE && secondWindow && m_dwSheetCount > 0 && !bothKinds);
        if (frontSheet) {
            // The alternate window takes priority over the second window, and the second window is
            // switched off so the two are never selected together.
            if (m_pSettings->HasAlternateWindow()) {
                m_pSettings->SetUseAlternateWindow(true);
                m_pSettings->SetUseSecondWindow(false);
            } else {
                m_pSettings->SetUseSecondWindow(true);
            }
            block = BuildWindowBlock();
        }
        // A restart happens only on a page boundary, for a front-tray sheet (trays 2), after
        // exactly one sheet, and when the window differs from that sheet's window.
        if (m_dwBoundary != ZRNHAL_BOUNDARY_PAGE || ((media >> 4) & 3) != 2 || m_dwSheetCount != 1 ||
            !WindowChanged(block))
            return;
        RestartJobForChangedWindow();
        m_dwBoundary = ZRNHAL_BOUNDARY_JOB;
        startOfJob = true;
    }
}

// Whether the window differs from the last sheet's in resolution, mode or sheet flags.
bool VIVIDAvadovAVA::WindowChanged(const RudizorWindowParameterList& block) const {
    return block.Window.XRes != m_wLastXResolution || block.Window.ImageComp != m_byLastMode ||
           (block.Window.SetCapEx1 & kWindowFlagsMask) != m_byLastFlags;
}

// Two lines of background read for a window whose resolution, mode or flags changed.
void VIVIDAvadovAVA::ReadBackgroundForWindow(const RudizorWindowParameterList& block,
                                             std::span<const BYTE> q) {
    // For example, an inquiry value of 300 at XRes 300 gives 90000/2400 = 37, then 296 pixels.
    // That makes a line of 888 bytes for mode 5, 37 bytes for mode 0, and 296 bytes otherwise.
    const DWORD pixels = RecordU16(q, 85) * DWORD{block.Window.XRes} / 2400 * 8;
    const DWORD line = block.Window.ImageComp == 5   ? pixels * 3
                       : block.Window.ImageComp == 0 ? (pixels + 7) / 8
                                                     : pixels;
    // The buffer holds two lines, and ReadBackground is given the size that AllocateBackground
    // recorded.
    AllocateBackground(2 * line);
    if (const DWORD code = ReadBackground(m_pBackground.data(), m_dwBackgroundSize))
        throw Failure(u"PrepareScan failed because ReadBackground() failed", code);
}

// The calibration format and the colour matrix on every sheet; at the start of a job also the gamma
// tables, the truncation lengths, the matrix once more and the background raster.
void VIVIDAvadovAVA::SendCalibrationAndTables(const RudizorWindowParameterList& block,
                                              std::span<const BYTE> q, bool startOfJob) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    RudizorCalibrationFormat calibration{};
    if (!(m_bNewFamily ? m_RudizorScanner.ReadCalibrationFormatNew(&calibration)
                       : m_RudizorScanner.ReadCalibrationFormat(&calibration)))
        throw DeviceFailure(u"PrepareScan failed because ReadCalibrationFormat() failed");
    // The matrix is sent on every sheet when inquiry byte 52 bit 4 is set, and at a job start it
    // is sent once more after the truncation lengths.
    const bool matrix = Bit(RecordU8(q, 52), 4);
    if (matrix && !SendSelectedMatrix(m_dwShortTimeout))
        throw DeviceFailure(u"PrepareScan failed because SendMatrix() failed");
    // Between sheets the sequence ends here, so gamma tables, truncation and the raster are sent
    // only at a job start.
    if (!startOfJob) return;
    if (!SendSelectedGammaTables(m_dwShortTimeout))
        throw DeviceFailure(u"PrepareScan failed because SendGammaTables() failed");
    // Truncation is sent only when inquiry byte 94 bit 2 is set, with the head length first and
    // then the tail length.
    if (Bit(RecordU8(q, 94), 2)) {
        const SettingsWindow& selected = m_pSettings->GetSelectedWindow();
        if (!SendTruncation(true, selected.headTruncation))
            throw DeviceFailure(u"PrepareScan failed because SendTruncLen(false) failed");
        if (!SendTruncation(false, selected.tailTruncation))
            throw DeviceFailure(u"PrepareScan failed because SendTruncLen(true) failed");
    }
    if (matrix && !SendSelectedMatrix(m_dwShortTimeout))
        throw DeviceFailure(u"PrepareScan failed because SendMatrix() failed");
    if (Bit(RecordU8(q, 95), 1)) {
        const DWORD size =
            WindowBytesPerLine({reinterpret_cast<const BYTE*>(&block.Window), sizeof block.Window});
        // The size is doubled when SetCapEx1 bit 4 is set. For example, a window value of 5000
        // gives 10000 bytes.
        AllocateBackground(Bit(block.Window.SetCapEx1, 4) ? 2 * size : size);
        if (!ReadBackgroundRaster(m_pBackground.data(), m_dwBackgroundSize))
            throw DeviceFailure(u"ReadBackground failed because ReadImageData() failed");
    }
}

// The unit reserved for the sheet and, in the 10-byte family, the scan started (the unit given back when
// the start fails).
void VIVIDAvadovAVA::ReserveAndStartScan() {
    m_RudizorScanner.m_dwTimeout = m_dwReserveTimeout;
    if (!(m_bNewFamily ? m_RudizorScanner.ReserveUnitNew(0) : m_RudizorScanner.ReserveUnit(0)))
        throw DeviceFailure(u"PrepareScan failed because ReserveUnit() failed");
    // The 12-byte family stops after the reserve; the 10-byte family goes on to send Scan.
    if (m_bNewFamily) return;
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (!m_RudizorScanner.Scan()) {
        // The failure code is read before the release, so the release cannot replace it.
        const DWORD code = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
        m_RudizorScanner.ReleaseUnit(0);
        throw Failure(u"PrepareScan failed because Scan() failed", code);
    }
}

// Start of a job: the lamp, and in the 12-byte family the unit held for the whole job and the
// image-processing block.
void VIVIDAvadovAVA::PrepareJobStart(std::span<const BYTE> q) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    // The lamp is switched on only in the 10-byte family and only when inquiry byte 50 bit 7 is
    // set; the status is read in both families.
    if (Bit(RecordU8(q, 50), 7) && !m_bNewFamily && !m_RudizorScanner.LampControl(true))
        throw DeviceFailure(u"PrepareScan failed because LampControl() failed");
    BYTE lamp = 0;
    if (!(m_bNewFamily ? m_RudizorScanner.ReadLampStatusNew(&lamp) : m_RudizorScanner.ReadLampStatus(&lamp)))
        throw DeviceFailure(u"PrepareScan failed because ReadLampStatus() failed");
    if (lamp == 0 || lamp == 2) {
        // This is logged here instead of through Failure, because the code comes from the lamp
        // status and not from the device's failure code.
        LogError(u"PrepareScan failed because lamp is warming up");
        throw ScanFailure{ZRNLLD_ERR_LAMP_WARMING_UP};
    }
    if (lamp != kLampOn) {
        LogError(u"PrepareScan failed because ReadLampStatus returned byStatus = %d", lamp);
        throw ScanFailure{kErrorLampStatus};
    }
    if (!m_bNewFamily) return;
    m_RudizorScanner.m_dwTimeout = m_dwReserveTimeout;
    // m_bUnitHeld keeps the job-long reserve to one per job. EndJob and RestartJobForChangedWindow
    // clear it again.
    if (!m_bUnitHeld) {
        if (!m_RudizorScanner.ReserveUnitNew(2))
            throw DeviceFailure(u"PrepareScan failed because ReserveUnit() failed");
        m_bUnitHeld = true;
    }
    // The block is sent only when the 32-bit inquiry value at offset 160 is non-zero. It starts
    // kImageProcessingOffset bytes into the current window description.
    if (RecordU32(q, 160) != 0) {
        m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
        const RudizorWindow& window = m_pSettings->GetWindowDescription();
        const BYTE* ip = reinterpret_cast<const BYTE*>(&window) + kImageProcessingOffset;
        if (!m_RudizorScanner.SendIPNew(ip))
            throw DeviceFailure(u"PrepareScan failed because SendIP() failed");
    }
}

// Between sheets from the front tray with another window: the unit is released and the next sheet is
// prepared as a new job. The 12-byte family has no RESET UNIT; its release does the work.
void VIVIDAvadovAVA::RestartJobForChangedWindow() {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (m_bNewFamily)
        LogInfo(u"PrepareScan does not reset the unit: the 12-byte command family has no RESET UNIT");
    else if (!m_RudizorScanner.ResetUnit())
        throw DeviceFailure(u"PrepareScan failed because ResetUnit() failed");
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    if (!(m_bNewFamily ? m_RudizorScanner.ReleaseUnitNew(0) : m_RudizorScanner.ReleaseUnit(0)))
        throw DeviceFailure(u"PrepareScan failed because ReleaseUnit() failed");
    if (m_bNewFamily) {
        // The flag is cleared before the release is tried, so the next PrepareJobStart reserves
        // again even when this release fails.
        m_bUnitHeld = false;
        if (!m_RudizorScanner.ReleaseUnitNew(2)) {
            const int code = m_RudizorScanner.GetFailureCode();
            LogError(u"CancelOperation failed because m_RudizorScanner.ReleaseUnit(1) failed with %d", code);
            throw ScanFailure{static_cast<DWORD>(code)};
        }
    }
}

// The window, the JPEG tables and the duplex transfer mode, at the start of a job or on every sheet of a
// scanner that must be told the window again.
void VIVIDAvadovAVA::SendWindowAndTables(RudizorWindowParameterList& block, std::span<const BYTE> q) {
    // One background line is asked for only when ADF bit 7 and inquiry byte 95 bit 1 are both set.
    block.Window.BackgroundLines = Bit(block.Window.ADF, 7) && Bit(RecordU8(q, 95), 1) ? 1 : 0;
    const bool jpeg = block.Window.CompressType != 0;
    DWORD scale = 100;
    if (jpeg) {
        // The quality value becomes a table scale and the field sent to the device is set to 128.
        // Without JPEG the scale stays 100 and goes unused.
        scale = QuantizationScale(block.Window.JpegQuality);
        block.Window.JpegQuality = 128;
    }
    // The descriptor is adjusted before SetWindow, so the device receives the adjusted bytes.
    AdjustWindowDescriptor(reinterpret_cast<BYTE*>(&block), sizeof block);
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    if (!(m_bNewFamily ? m_RudizorScanner.SetWindowNew(&block) : m_RudizorScanner.SetWindow(&block)))
        throw DeviceFailure(u"PrepareScan failed because SetWindow() failed");
    // The tables go after the window. They are kept in m_abQuantizationTables, where the Q-table
    // getters and the JFIF header read them.
    if (jpeg && !ChrominanceQuantizationTable(scale, m_abQuantizationTables.data()))
        throw DeviceFailure(u"PrepareScan failed because ChrominanceQuantizationTable() failed");
    if (!m_bNewFamily) return;
    m_abTransferMode.fill(0);
    if (!m_RudizorScanner.ReadDuplexTransferMode(m_abTransferMode.data()))
        throw DeviceFailure(u"PrepareScan failed because ReadDuplexTransferMode() failed");
    // The line alignment is 1 unless mode 3 reads it from bytes 5–6.
    m_dwDuplexLineAlign = 1;
    // Mode 3 leaves m_bAlternateSides as it was, and any value not listed leaves all three flags
    // from the previous call.
    switch (m_abTransferMode[4]) {
        case 0:
        case 7:
            m_bBlockTransfer = 0;
            m_bAlternateSides = 1;
            m_bAlternateByStrip = 0;
            break;
        case 3:
            m_bBlockTransfer = 1;
            m_dwDuplexLineAlign = RecordU16(m_abTransferMode, 5);
            m_bAlternateByStrip = 0;
            break;
        case 5:
            m_bBlockTransfer = m_bAlternateSides = m_bAlternateByStrip = 0;
            break;
        case 6:
            m_bBlockTransfer = 0;
            m_bAlternateSides = 1;
            m_bAlternateByStrip = 1;
            break;
        default:
            break;
    }
}

bool VIVIDAvadovAVA::SendSelectedMatrix(DWORD dwTimeout) {
    const BYTE* values = nullptr;
    WORD last = 0;
    m_pSettings->GetMartix(&values, &last);
    RudizorColorMatrix matrix{};
    // A fixed sizeof abValues bytes is copied, so the settings pointer must reach at least that
    // far.
    std::memcpy(matrix.abValues, values, sizeof matrix.abValues);
    matrix.wLast = last;
    m_RudizorScanner.m_dwTimeout = dwTimeout;
    return m_bNewFamily ? m_RudizorScanner.SendMatrixNew(&matrix) : m_RudizorScanner.SendMatrix(&matrix);
}

// Failure only logs and builds the value; callers throw it.
ScanFailure VIVIDAvadovAVA::Failure(const char16_t* text, DWORD code) {
    LogError(text);
    return ScanFailure{code};
}

ScanFailure VIVIDAvadovAVA::DeviceFailure(const char16_t* text) {
    return Failure(text, static_cast<DWORD>(m_RudizorScanner.GetFailureCode()));
}

bool VIVIDAvadovAVA::SendSelectedGammaTables(DWORD dwTimeout) {
    const BYTE *red = nullptr, *green = nullptr, *blue = nullptr;
    DWORD size = 0;
    GetGammaTable(&red, &green, &blue, &size);
    m_RudizorScanner.m_dwTimeout = dwTimeout;
    return m_bNewFamily ? m_RudizorScanner.SendGammaTablesNew(red, green, blue, size)
                        : m_RudizorScanner.SendGammaTables(red, green, blue, size);
}

bool VIVIDAvadovAVA::SendTruncation(bool bHead, DWORD dwLength) {
    return m_bNewFamily ? m_RudizorScanner.SendTruncLenNew(bHead, dwLength)
                        : m_RudizorScanner.SendTruncLen(bHead, dwLength);
}

void VIVIDAvadovAVA::AllocateBackground(DWORD dwSize) {
    // The buffer and its size are emptied first, so after a failed allocation both are empty and
    // zero. Each new buffer is filled with zeros.
    m_pBackground.clear();
    m_dwBackgroundSize = 0;
    try {
        m_pBackground.assign(dwSize, 0);
    } catch (const std::bad_alloc&) {
        throw ScanFailure{ZRNLLD_ERR_OUT_OF_MEMORY};
    }
    m_dwBackgroundSize = dwSize;
}

DWORD VIVIDAvadovAVA::MediaCheck(BYTE* pbyStatus) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    // The result is 0 on success; otherwise it is the scanner's failure code. The 10-byte call
    // passes 0 as its second argument.
    if (m_bNewFamily ? m_RudizorScanner.MediaCheckNew(pbyStatus) : m_RudizorScanner.MediaCheck(pbyStatus, 0))
        return 0;
    return static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
}

bool VIVIDAvadovAVA::ChrominanceQuantizationTable(DWORD dwScale, BYTE* pTables) {
    const QuantizationTables tables = ScaledQuantizationTables(dwScale);
    // The tables are copied into pTables before the send, so they are kept even when the send
    // fails.
    std::memcpy(pTables, tables.data(), tables.size());
    return m_bNewFamily ? m_RudizorScanner.SendJPEGQuantizationTablesNew(pTables)
                        : m_RudizorScanner.SendJPEGQuantizationTables(pTables);
}

DWORD VIVIDAvadovAVA::GetLuminanceQTable(const BYTE** ppTable) {
    *ppTable = m_abQuantizationTables.data();
    // The luminance table is the first kQuantizationTableLength bytes, and the chrominance table
    // is the next block of the same length.
    return kQuantizationTableLength;
}

DWORD VIVIDAvadovAVA::GetChrominanceQTable(const BYTE** ppTable) {
    *ppTable = m_abQuantizationTables.data() + kQuantizationTableLength;
    return kQuantizationTableLength;
}
