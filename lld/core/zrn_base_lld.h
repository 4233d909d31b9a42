#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "platform/kernel/handle.h"
#include "support/logging_mixin.h"
#include "support/suite_types.h"

// The framework base of every driver object: the device's identity from its device key, the version
// texts, the handles of the cross-process objects, the captured background raster and the metadata of the
// last read, and the command words every scanner family answers alike.
//
// One object per device handle of the exports; its calls come on the export caller's thread, one at a
// time (the exports' busy mark), so its members need no lock unless a member says otherwise.
class CZRNBaseLLD : public LoggingMixin {
  public:
    explicit CZRNBaseLLD(std::u16string_view devicePath);
    ~CZRNBaseLLD() override;
    CZRNBaseLLD(const CZRNBaseLLD&) = delete;
    CZRNBaseLLD& operator=(const CZRNBaseLLD&) = delete;

    // 1. A device command word: 0xA0000011 and 0xA000001D here, 0x800A for every other word.
    virtual DWORD DoControlCode(DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
                                std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize);
    // 2. The next block of image data; the base has none (0x800A).
    virtual DWORD Read(BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
                       DWORD* pdwBoundary);
    // 3. Nothing asks it; true.
    virtual bool ReservedQuery();
    // 4. Loads the process-wide power-time limits from the device description and the registry; the
    // flags say which limits were read.
    virtual DWORD LoadTimeoutLimits();

    // The value `valueName` of the device key whose SymbolicName is exactly `devicePath` (case-sensitive),
    // under HKLM's still-image class key; empty when no key matches or the value is missing.
    static std::u16string FindDeviceClassKey(std::u16string_view valueName, std::u16string_view devicePath);
    // This module's XML resource `id` without its byte-order mark, as a new BSTR; false when it is missing
    // or does not begin with U+FEFF.
    static bool GetXMLfromResources(BSTR* pstrOut, int id);

    // The firmware revision read at open; empty before. Result 0.
    DWORD GetFirmwareVersion(BSTR* pstrOut);
    // The captured background raster into pOut and the last read's metadata into pstrOut; *pdwCapacity
    // becomes the raster's size.
    DWORD GetBackgroundData(void* pOut, std::size_t* pCapacity, BSTR* pstrOut);
    // The device's text for a result code.
    std::u16string GetLastErrorString(DWORD code) const;

    DWORD GetState() const { return m_ulStatus; }
    const std::u16string& GetDevicePath() const { return m_strDevicePath; }

  protected:
    // For the derived classes, which log under their own feature names.
    CZRNBaseLLD(std::u16string_view devicePath, const char16_t* featureLiteral);

    std::u16string m_strDevicePath;
    std::u16string m_strFriendlyName;
    std::u16string m_strHALModel;
    plat::UniqueHandle m_hScannerSemaphore;
    plat::UniqueHandle m_hWakeupEvent;
    std::u16string m_strSemaphorePrefix;
    DWORD m_dwBackgroundSize = 0;
    std::vector<BYTE> m_pBackground;
    plat::Bstr m_bstrLastMetaData;
    std::u16string m_strTwainVersion = u"X, X, X, X";
    std::u16string m_strDriverVersion = u"X, X, X, X";
    std::u16string m_strFirmwareVersion;
    std::u16string m_strSerialNumber;
    // Atomic: a forced word reads it on its own thread while a Read on another thread writes it.
    std::atomic<DWORD> m_ulStatus{0};
    DWORD m_dwBoundary = 0;
    DWORD m_dwMaxTransfer = 0x80000;
    DWORD m_dwMinTransfer = 0x20000;
    DWORD m_dwMaxIndicator = 9;
    DWORD m_dwCommandTimeout = 5000;
};

// Driver states (m_ulStatus).
inline constexpr DWORD ZRNLLD_STATUS_CLOSED = 0;
inline constexpr DWORD ZRNLLD_STATUS_OPEN = 1;
inline constexpr DWORD ZRNLLD_STATUS_LOCKED = 2;
inline constexpr DWORD ZRNLLD_STATUS_WARMING_UP = 3;
inline constexpr DWORD ZRNLLD_STATUS_SCANNING = 4;
