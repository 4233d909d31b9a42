// The background raster: a one-line scan of the empty feeder (or the scanner's own raster), and the fill
// of images that end short with its value.
#include <numeric>
#include "lld/core/scan_failure.h"
#include "lld/core/vivid_avadov_ava.h"
#include "lld/settings/record_bytes.h"

// Reads one background line per side in a fixed order: set the window, read the calibration
// format, send the matrix if supported, send the gamma tables, reserve the unit, start the scan on
// the classic family, then read front and back. It returns 0 on success, kErrorInvalidBuffer for a
// bad buffer, or the scanner's failure code from the first step that failed.
DWORD VIVIDAvadovAVA::ReadBackground(BYTE* pBuffer, DWORD dwSize) {
    if (!pBuffer || dwSize == 0) {
        LogError(u"ReadBackground failed because of invalid parameter.");
        return kErrorInvalidBuffer;
    }
    const RudizorInq& inquiry = m_RudizorScanner.m_Inquiry;
    RudizorWindowParameterList block = BuildWindowBlock();
    RudizorWindow& w = block.Window;
    // The line width is rounded down to a multiple of 8. With ADFMaxWidth 2550 and XRes 300:
    // 2550*300/300 = 2550, and /8*8 gives 2544 bytes. ImageComp 5 makes that 7632, and ImageComp 0
    // packs it to (2544+7)/8 = 318.
    DWORD line = DWORD{inquiry.ADFMaxWidth} * w.XRes / 300 / 8 * 8;
    if (w.ImageComp == 5)
        line *= 3;
    else if (w.ImageComp == 0)
        line = (line + 7) / 8;
    // The buffer is split in two: the front line goes at the start and the back line at dwSize/2,
    // so each half must hold a full line.
    if (dwSize / 2 < line) {
        LogError(u"ReadBackground failed because buffer size is not enough");
        return kErrorInvalidBuffer;
    }
    // The line value is split across two fields: PixelNum takes the low 16 bits and HiBytePixelNum
    // takes bits 16-23.
    w.PixelNum = static_cast<WORD>(line);
    w.HiBytePixelNum = static_cast<BYTE>(line >> 16);
    w.LineNum = 1;
    w.HiByteLineNum = 0;
    w.XStart = 0;
    w.YStart = 0;
    w.Reserved2[0] = 0;
    // Keeps only the bits in 0x67 and sets 0x10, the bit FillWithBackgroundValue treats as duplex,
    // which matches the two reads below.
    w.SetCapEx1 = static_cast<BYTE>((w.SetCapEx1 & 0x67) | 0x10);
    w.HiByteLineNum = 0;  // bytes 60-63: 00 00 01 40
    w.BackgroundLines = 0;
    w.PagesPerJob = 1;
    w.MFDenable = 0x40;

    // result stays 0 unless the failed helper or the release records a failure code.
    DWORD result = 0;
    // Logs the message, stores the scanner's failure code in result, and returns false so the step
    // can return straight out of the lambda.
    const auto failed = [&](const char16_t* text) {
        LogError(text);
        result = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
        return false;
    };
    // The immediately invoked lambda lets any failing step skip ahead, so the release below runs
    // whichever step failed.
    const bool ok = [&] {
        m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
        if (!(m_bNewFamily ? m_RudizorScanner.SetWindowNew(&block) : m_RudizorScanner.SetWindow(&block)))
            return failed(u"ReadBackground failed because SetWindow() failed");
        RudizorCalibrationFormat calibration{};
        if (!(m_bNewFamily ? m_RudizorScanner.ReadCalibrationFormatNew(&calibration)
                           : m_RudizorScanner.ReadCalibrationFormat(&calibration)))
            return failed(u"ReadBackground failed because ReadCalibrationFormat() failed");
        // The matrix is sent only when AbilityEx3 bit 0x10 is set; the gamma tables are always
        // sent.
        if ((inquiry.AbilityEx3 & 0x10) && !SendSelectedMatrix(m_dwShortTimeout))
            return failed(u"ReadBackground failed because SendMatrix() failed");
        if (!SendSelectedGammaTables(m_dwShortTimeout))
            return failed(u"ReadBackground failed because SendGammaTables() failed");
        m_RudizorScanner.m_dwTimeout = m_dwReserveTimeout;
        // The unit reserved here is released after the lambda, and that release happens on both
        // the success and failure paths.
        if (!(m_bNewFamily ? m_RudizorScanner.ReserveUnitNew(0) : m_RudizorScanner.ReserveUnit(0)))
            return failed(u"ReadBackground failed because ReserveUnit() failed");
        m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
        // Only the classic family needs an explicit Scan; the new family reads directly after the
        // reserve.
        if (!m_bNewFamily && !m_RudizorScanner.Scan())
            return failed(u"ReadBackground failed because Scan() failed");
        m_RudizorScanner.m_dwTimeout = m_dwImageTimeout;
        DWORD count = 0, v1 = 0, v2 = 0, v3 = 0, data = 0;
        bool end = false, strip = false;
        if (!ReadImageData(pBuffer, line, &count, &end, &v1, &v2, &v3, &data, &strip))
            return failed(u"ReadBackground failed because ReadImageData() failed");
        // Clears the end flag the front read may have set, so the back read starts with it false.
        end = false;
        if (!ReadImageData(pBuffer + dwSize / 2, line, &count, &end, &v1, &v2, &v3, &data, &strip))
            return failed(u"ReadBackground failed because back side ReadImageData() failed");
        return true;
    }();
    m_RudizorScanner.m_dwTimeout = m_dwReleaseTimeout;
    if (!(m_bNewFamily ? m_RudizorScanner.ReleaseUnitNew(0) : m_RudizorScanner.ReleaseUnit(0))) {
        LogError(u"ReadBackground failed because ReleaseUnit() failed");
        // A release failure overwrites result only when every earlier step succeeded, so the first
        // failure's code is kept.
        if (ok) result = static_cast<DWORD>(m_RudizorScanner.GetFailureCode());
    }
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return result;
}

// Picks the family's raster command under the command timeout and returns the scanner's result
// unchanged.
bool VIVIDAvadovAVA::ReadBackgroundRaster(BYTE* pBuffer, DWORD dwSize) {
    m_RudizorScanner.m_dwTimeout = m_dwCommandTimeout;
    return m_bNewFamily ? m_RudizorScanner.ReadBackgroundRasterNew(pBuffer, dwSize)
                        : m_RudizorScanner.ReadBackgroundRaster(pBuffer, dwSize);
}

// Fills the whole buffer with one byte derived from the current side's captured background line,
// using white (0xFF for grey or colour, 0x00 for bitonal) when nothing was captured.
void VIVIDAvadovAVA::FillWithBackgroundValue(BYTE* pBuffer, DWORD dwLength) {
    const RudizorWindow& w = m_pSettings->GetWindowDescription();
    const DWORD lineBytes = w.PixelNum | (DWORD{w.HiBytePixelNum} << 16);
    const bool duplex = w.SetCapEx1 & 0x10;
    const bool ownRaster = m_RudizorScanner.m_Inquiry.AbilityEx6 & 0x02;
    // The back half is used only for the back side, unless the scanner has its own raster and the
    // window is not duplex; in that case the front data is used.
    const bool back = m_bBackSide && !(ownRaster && !duplex);
    // The side's line of the raster, never past what was captured.
    const std::size_t half = m_pBackground.size() / 2;
    const std::size_t from = back ? half : 0;
    // For the back side with an odd size of 5, half is 2, so bytes 2-4 are available. A simplex
    // scanner with its own raster uses all bytes; otherwise the front gets the first half.
    const std::size_t available =
        back ? m_pBackground.size() - half : (ownRaster && !duplex ? m_pBackground.size() : half);
    const std::size_t count = std::min<std::size_t>(lineBytes, available);
    BYTE value = w.ImageComp > 1 ? 0xFF : 0x00;  // white paper where nothing was captured
    if (count > 0) {
        const BYTE* line = m_pBackground.data() + from;
        if (w.ImageComp > 1) {
            // The value is the mean byte: for example 200, 210 and 220 sum to 630, giving 210. The
            // 64-bit sum cannot overflow for any realistic line.
            value = static_cast<BYTE>(std::accumulate(line, line + count, std::uint64_t{0}) / count);
        } else {
            std::size_t set = 0;
            for (std::size_t i = 0; i < count; ++i)
                set += static_cast<std::size_t>(__builtin_popcount(line[i]));
            // The value is set by a majority of set bits: 2 bytes with 9 set bits gives 18 > 16,
            // so 0xFF. An exact tie of 8 bits gives 0x00.
            value = set * 2 > count * 8 ? 0xFF : 0x00;
        }
    }
    std::fill(pBuffer, pBuffer + dwLength, value);
}
