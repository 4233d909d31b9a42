#pragma once
#include <array>
#include <memory>
#include "lld/core/quantization_tables.h"
#include "lld/core/zrn_base_lld.h"
#include "lld/protocol/rudizor_interface.h"
#include "lld/protocol/rudizor_window.h"
#include "lld/settings/scanner_settings_av.h"
#include "lld/settings/settings_device_step.h"
#include "lld/transport/usb_device.h"

// The scanner-engine family: its command set, state machine, locks, button thread and scan pipeline.
// The virtual operations after the base's four keep the family's order; each is specified where the
// family's feature it belongs to is built (opening and locking, scanning, device services).
struct ImageMetaDataInput;
struct ImageMetaDataResult;
struct ScanFailure;
struct ReadWindow;
struct ExifTexts;
class MSXML6StoreBSTR;

class VIVIDAvadovAVA : public CZRNBaseLLD {
  public:
    explicit VIVIDAvadovAVA(std::u16string_view devicePath);
    ~VIVIDAvadovAVA() override;

    // 1. The family's dispatcher: reopens the device after an arrival, routes each device word to its
    // operation with the size rules of GET_STATUS, POLL_SENSOR/POLL_BUTTON and SET_PAGE_NUMBER, and signals
    // the wake-up event after the words that touch the device.
    DWORD DoControlCode(DWORD dwControlCode, const char16_t* strIn, BSTR* pstrOut, void* pIn,
                        std::size_t stSizeIn, void* pOut, std::size_t* pstOutBuffSize) override;
    DWORD Read(BYTE* pbyBufferOut, std::size_t* pstActualSizeOut, BSTR* pstrMetaOut,
               DWORD* pdwBoundary) override;

    virtual DWORD GetStatus();                                     // 5
    virtual DWORD LockScanner(void* pIn, std::size_t stSizeIn);    // 6
    virtual DWORD UnlockScanner();                                 // 7
    virtual DWORD OpenScanner();                                   // 8
    virtual DWORD CloseScanner();                                  // 9
    virtual DWORD ResetCurrentSettings(BSTR* pstrOut);             // 10
    virtual DWORD ResetHardware();                                 // 11
    virtual DWORD CancelOperation();                               // 12
    virtual DWORD GetScannerInfoString(BSTR* pstrOut);             // 13
    virtual DWORD GetScannerSupportedString(BSTR* pstrOut);        // 14
    virtual DWORD GetScannerCurrentString(BSTR* pstrOut);          // 15
    virtual DWORD SetScannerCurrentString(const char16_t* strIn);  // 16
    virtual DWORD PollSensor(void* pOut, const char16_t* strIn);   // 17
    virtual DWORD PollButton(void* pOut, const char16_t* strIn);   // 18
    virtual DWORD PollButtons(BSTR* pstrOut);                      // 19
    virtual DWORD FlashFirmwareImages(const BYTE* pMaster, DWORD dwMasterSize, const BYTE* pSlave,
                                      DWORD dwSlaveSize);                                        // 20
    virtual DWORD WriteFirmware(void* pIn, std::size_t stSizeIn, const char16_t* strIn);         // 21
    virtual DWORD WriteDefaultFirmware();                                                        // 22
    virtual DWORD GetIndicator(void* pOut, std::size_t* pstOutBuffSize, const char16_t* strIn);  // 23
    virtual DWORD SetIndicator(void* pIn, std::size_t stSizeIn, const char16_t* strIn);          // 24
    virtual DWORD ResetScannerCounter(void* pIn, std::size_t stSizeIn, const char16_t* strIn);   // 25
    virtual DWORD ExecControl(void* pIn, std::size_t stSizeIn, const char16_t* strIn);           // 26
    virtual DWORD SessionStateChanged(void* pIn, std::size_t stSizeIn);                          // 27
    virtual DWORD SetLCDLanguage(const char16_t* strIn, DWORD dwValue);                          // 28
    virtual DWORD ReservedCommand(void* pIn, const char16_t* strIn);                             // 29
    // 30. The command layer's image read, with the wake-up event signalled after it.
    virtual bool ReadImageData(BYTE* pBuffer, DWORD dwSize, DWORD* pdwCount, bool* pbEnd, DWORD* pdwValue1,
                               DWORD* pdwValue2, DWORD* pdwValue3, DWORD* pdwDataCount, bool* pbSecond);
    virtual void FillWithBackgroundValue(BYTE* pBuffer, DWORD dwLength);  // 31
    // 32. The two 64-byte JPEG tables scaled for a quality.
    virtual bool ChrominanceQuantizationTable(DWORD dwScale, BYTE* pTables);
    // 33. The trailer of a firmware image: 15 when the out size is below 10, else 0 with size 10.
    virtual DWORD MakeFirmwareTrailer(const BYTE* pImage, DWORD dwSize, BYTE* pTrailer,
                                      DWORD* pdwTrailerSize);
    virtual bool CheckFirmwareIDs(const BYTE* pMaster, DWORD dwMasterSize, const BYTE* pSlave,
                                  DWORD dwSlaveSize);  // 34
    // 35, 36. Sent with the active family's command and m_dwCommandTimeout; true on success.
    virtual bool SendPowerSavingTime(WORD wMinutes);
    virtual bool SendPowerOffTime(WORD wMinutes);
    // 37. Byte 149 of the inquiry record has bits 0 and 2 set.
    virtual bool SupportsPowerOffTime(const RudizorInq& inquiry);
    // 38. The settings object's tables of the selected window.
    virtual void GetGammaTable(const BYTE** red, const BYTE** green, const BYTE** blue, DWORD* size);
    // 39. MEDIA CHECK of the active family into *pbyStatus: 0 or the failure code.
    virtual DWORD MediaCheck(BYTE* pbyStatus);
    virtual void ReservedNoOp();       // 40
    virtual bool CanUpdateFirmware();  // 41: false
    // 42. Reads the device data (exclusive) or takes over the process's cached copy.
    virtual DWORD GetScannerCfg(bool bExclusive);
    // 43. Ready, paper, lamp, reserve, window and tables before a sheet; `media` is the last media
    // check's status (non-zero asks for a new check). 0 or the failing step's code.
    virtual DWORD PrepareScan(BYTE media);
    virtual DWORD ReadBackground(BYTE* pBuffer, DWORD dwSize);  // 44
    // 45. The metadata document of one image side.
    virtual bool GenerateMetaData(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes, bool bEnded,
                                  BSTR* pstrMeta, const char16_t* strDocumentSourceID, DWORD dwV1, DWORD dwV2,
                                  DWORD dwV3, bool bBlank, DWORD dwMcu);
    // 46. The same for both sides of a line-interleaved image. (Same inputs as 45, so it needs its own
    // name in C++.)
    virtual bool GenerateMetaDataBothSides(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes,
                                           bool bEnded, BSTR* pstrMeta, const char16_t* strDocumentSourceID,
                                           DWORD dwV1, DWORD dwV2, DWORD dwV3, bool bBlank, DWORD dwMcu);
    virtual bool LoadOldLLDSyncObject();                             // 47
    virtual bool UnLoadOldLLDSyncObject();                           // 48
    virtual bool UnlockOldLLDSyncObject();                           // 49
    virtual DWORD GetLuminanceQTable(const BYTE** ppTable);          // 50: 64
    virtual DWORD GetChrominanceQTable(const BYTE** ppTable);        // 51: 64
    virtual bool LockOldLLDSyncObject(DWORD dwTimeoutMs);            // 52
    virtual bool ReadBackgroundRaster(BYTE* pBuffer, DWORD dwSize);  // 53
    // 54. Model hook on the window block (8-byte parameter header, then the descriptor) before it is
    // sent; the family leaves it as it is.
    virtual void AdjustWindowDescriptor(BYTE* pBuffer, std::size_t stSize);
    virtual DWORD WriteToLCD(void* pIn, std::size_t stSizeIn, const char16_t* strIn);  // 55

    // The per-device semaphore "prefix + instance id": opened or created (0x8009 when neither works),
    // taken with a message-pumping wait (0x8008 when it stays in use; its handle is closed then),
    // given back, closed.
    DWORD CreateScannerSemaphore(const std::u16string& prefix);
    DWORD ReserveScannerSemaphore(DWORD dwTimeoutMs);
    void ReleaseScannerSemaphore();
    void CloseScannerSemaphore();
    // The wake-up event: `name` + the friendly name without its first '#', opened or created.
    DWORD OpenNamedEvent(const std::u16string& name);
    // The wake-up event after device activity: 0x8009 when there is none.
    DWORD SignalWakeupEvent();
    // The page counter of the metadata documents (SET_PAGE_NUMBER).
    DWORD GetPageNumber() const { return m_dwPageNumber; }

  protected:
    // Whether each block gets its metadata document (always, in the driver). A benchmark's driver object
    // turns it off to measure the rest of the read path: each block then gets an empty document.
    bool m_bBuildBlockDocuments = true;

    // The scanner's LCD strings into the process's cache, unless it has them already.
    DWORD ReadLcdStrings();
    // State 2, else 0x8007 logged as "<operation> failed because m_ulStatus is %d".
    DWORD RequireLocked(const char16_t* operation);
    // State 2 and a DWORD at pIn (into `value`), else 0x8007 or 0x8005 (logged as "<operation> failed
    // because <sizeName> = %d").
    DWORD RequireLockedInput(const char16_t* operation, const char16_t* sizeName, const void* pIn,
                             std::size_t stSizeIn, DWORD& value);
    // The supported document parsed into `store`, its cursor on the node `strXPath` selects: 0, 0x8002
    // (no document, or it does not parse) or 0x8006 (the path selects nothing), each failure logged as
    // "<operation> failed because ...".
    DWORD SelectSupportedNode(const char16_t* operation, const char16_t* strXPath, MSXML6StoreBSTR& store);
    // The indicator node `strXPath` of the supported document is a seven-segment digit: 0, or the failure
    // code of the lookup or of its Type (logged as "<operation> failed ...").
    DWORD SelectSegmentIndicator(const char16_t* operation, const char16_t* strXPath);
    // Whether the scanner reports button presses (inquiry byte 51 bit 2); logged when it does not.
    bool HasButtons();
    // Rewind or eject once the media check passed: the held unit released, then the paper moved.
    DWORD MovePaper(BYTE byMove);
    // The open's clamping of the device's power times to the installation's limits.
    void EnforcePowerTimeLimits(const RudizorInq& inquiry, RudizorNVMData& nvm);
    // Closes the USB device between two transactions.
    void CloseUsbDevice();
    // The process's button thread: started when this object takes the device's button-thread token,
    // stopped (and the token given back) at the last close and at device removal; 0x8002 when it did not
    // end in time.
    void StartButtonThread();
    DWORD StopButtonThread();

    // ---- the scan pipeline ----
    // One call of Read: the caller's buffer, what it holds, and whether the unit was released already.
    struct ReadCall {
        BYTE* buffer;
        std::size_t capacity;
        std::size_t size = 0;
        bool released = false;
        bool refused = false;  // refused before anything was prepared or sent: the job state is unchanged
        std::span<BYTE> rest() const { return {buffer + size, capacity - size}; }
    };
    // What the scanner said of one block, for its metadata.
    struct BlockFacts {
        DWORD lines = 0, bytes = 0;
        bool ended = false;
        DWORD v1 = 0, v2 = 0, v3 = 0;
        bool blank = false;
        DWORD mcu = 0;
    };

    RudizorWindowParameterList BuildWindowBlock() const;
    void PrepareScanSteps(BYTE media);
    void CheckJpegSideHeight(const RudizorWindowParameterList& block);
    void CheckFeederPaper(BYTE& media, bool startOfJob);
    void ChooseSheetWindow(RudizorWindowParameterList& block, BYTE media, bool& startOfJob,
                           std::span<const BYTE> inquiry);
    bool WindowChanged(const RudizorWindowParameterList& block) const;
    void ReadBackgroundForWindow(const RudizorWindowParameterList& block, std::span<const BYTE> inquiry);
    void SendCalibrationAndTables(const RudizorWindowParameterList& block, std::span<const BYTE> inquiry,
                                  bool startOfJob);
    void ReserveAndStartScan();
    DWORD RefreshCachedNVRAM();
    std::u16string InfoDocument(const RudizorNVMData& nvm);
    void PrepareJobStart(std::span<const BYTE> inquiry);
    void RestartJobForChangedWindow();
    void SendWindowAndTables(RudizorWindowParameterList& block, std::span<const BYTE> inquiry);
    bool SendSelectedMatrix(DWORD dwTimeout);
    bool SendTruncation(bool bHead, DWORD dwLength);
    void AllocateBackground(DWORD dwSize);
    bool ScannerWritesJpegFiles() const;
    DWORD ReadBlock(ReadCall& call, BSTR* pstrMetaOut);
    DWORD EndJob(DWORD result);
    void ResetSheetValues();
    DWORD RefuseBufferBeforeJob(const ReadCall& call, const ReadWindow& w, bool scannerHeader);
    DWORD DeliverJfifHeader(ReadCall& call, const ReadWindow& w, bool startOfSheet, BSTR* pstrMetaOut);
    DWORD ReadImageBlock(ReadCall& call, const ReadWindow& w, bool firstExifBlock, BSTR* pstrMetaOut);
    DWORD BlockChunk(const ReadCall& call, const ReadWindow& w, int side);
    bool ReadDeviceBlock(ReadCall& call, const ReadWindow& w, int side, bool firstExifBlock,
                         const ExifTexts& texts, DWORD& chunk, DWORD& count, bool& end, bool& strip,
                         BlockFacts& facts);
    bool EndSideOfBlock(ReadCall& call, const ReadWindow& w, int side, bool end, DWORD count, bool& ended,
                        BlockFacts& facts, BSTR* pstrMetaOut);
    void TurnToNextSide(const ReadWindow& w, int side, bool ended, bool strip);
    DWORD DeliverFillBlock(ReadCall& call, const ReadWindow& w, DWORD chunk, BSTR* pstrMetaOut);
    bool ReadCroppedStart(BYTE* buffer, DWORD& chunk, DWORD& count, bool& end, BlockFacts& facts,
                          DWORD& dataCount, bool& strip);
    void FinishSheet(ReadCall& call, const ReadWindow& w);
    void AppendMarker(ReadCall& call, int side, std::size_t written);
    void AdvanceCounters();
    void DeliverMetaData(const ReadWindow& w, const BlockFacts& facts, BSTR* pstrMetaOut);
    using MetaDataBuilder = bool (*)(const ImageMetaDataInput&, LoggingMixin&, ImageMetaDataResult&);
    bool BuildMetaData(MetaDataBuilder build, const RudizorWindow& window, DWORD dwLines, DWORD dwBytes,
                       bool bEnded, BSTR* pstrMeta, const char16_t* strDocumentSourceID, DWORD dwV1,
                       DWORD dwV2, DWORD dwV3, bool bBlank, DWORD dwMcu);
    // A failed step of the scan pipeline, logged with `text`; with the command layer's code for a failed
    // command.
    ScanFailure Failure(const char16_t* text, DWORD code);
    ScanFailure DeviceFailure(const char16_t* text);
    bool SendSelectedGammaTables(DWORD dwTimeout);
    ImageMetaDataInput MetaDataInput(const RudizorWindow& window, DWORD dwLines, DWORD dwBytes, bool bEnded,
                                     const char16_t* strDocumentSourceID, DWORD dwV1, DWORD dwV2, DWORD dwV3,
                                     bool bBlank, DWORD dwMcu);

    // What the settings object asks of this object, kept apart from the family's own operations of the
    // same names.
    class SettingsLink final : public ISettingsDriver, public ISettingsDevice {
      public:
        explicit SettingsLink(VIVIDAvadovAVA& owner) : owner_(owner) {}
        bool IsNewFamily() const override { return owner_.m_bNewFamily != 0; }
        DWORD GetStatus() override { return owner_.GetStatus(); }
        DWORD LockScanner(DWORD timeoutMs) override {
            return owner_.LockScanner(&timeoutMs, sizeof timeoutMs);
        }
        DWORD UnlockScanner() override { return owner_.UnlockScanner(); }
        bool SendPowerSavingTime(WORD minutes) override { return owner_.SendPowerSavingTime(minutes); }
        bool SendPowerOffTime(WORD minutes) override { return owner_.SendPowerOffTime(minutes); }
        bool SupportsPowerOffTime() override {
            return owner_.SupportsPowerOffTime(owner_.m_RudizorScanner.m_Inquiry);
        }
        DWORD LastTransportError() override {
            return static_cast<DWORD>(owner_.m_RudizorScanner.m_nLastError);
        }
        void SignalWakeupEvent() override { owner_.SignalWakeupEvent(); }
        LoggingMixin& DriverLog() override { return owner_; }

      private:
        VIVIDAvadovAVA& owner_;
    };

    // For the model class, which logs under its own feature name.
    VIVIDAvadovAVA(std::u16string_view devicePath, const char16_t* featureLiteral);

    CUSBDevice m_ScannerDevice;
    BYTE m_bNewFamily = 0;
    CRudizorInterface m_RudizorScanner;
    std::unique_ptr<CScannerSettings_AV> m_pSettings;
    plat::UniqueHandle m_hButtonThreadToken;
    std::u16string m_strOldLLDPrefix;
    BYTE m_bReopenAfterArrival = 1;

    // Page, image and scan state.
    DWORD m_dwPageNumber = 1;
    DWORD m_dwSheetNumber = 1;
    DWORD m_dwSheetCount = 0;
    DWORD m_dwImageNumber = 1;
    DWORD m_dwTraySheets = 0;
    DWORD m_dwBytesPerLine = 0;
    BYTE m_bBackSide = 0;
    DWORD m_dwSideLines[2] = {0, 0};
    DWORD m_dwSideChunks[2] = {0, 0};
    DWORD m_dwSideBytes[2] = {0, 0};
    BYTE m_byRestartIndex[2] = {0, 0};
    DWORD m_dwReportedLines[2] = {0, 0};
    DWORD m_dwMcuCount[2] = {0, 0};
    BYTE m_bFilling = 0;
    DWORD m_dwFillBoundary = 0;
    BYTE m_bDeferredError = 0;
    DWORD m_dwDeferredError = 0;
    bool m_bUnitHeld = false;
    BYTE m_bFrontTray = 0;
    BYTE m_bRearTray = 0;
    std::array<BYTE, 7> m_abTransferMode{};  // READ DUPLEX TRANSFER MODE: a DWORD, the mode, a line count
    BYTE m_bBlockTransfer = 0;
    BYTE m_bAlternateSides = 1;
    BYTE m_bAlternateByStrip = 0;
    // Per side: the image's bytes so far (header and markers included), the last chunk asked, and
    // whether the image ended while the sheet goes on. Kept per object, so two scanning devices keep
    // apart, and per side, so the two images of an alternating duplex JPEG scan keep their own sizes.
    DWORD m_dwImageBytes[2] = {0, 0};
    DWORD m_dwLastChunk[2] = {0, 0};
    bool m_bSideEnded[2] = {false, false};
    // The quantisation tables last sent to the scanner (luminance, chrominance); the JFIF header copies
    // them.
    QuantizationTables m_abQuantizationTables{};
    WORD m_wLastXResolution = 0;
    BYTE m_byLastMode = 0xFF;
    BYTE m_byLastFlags = 0xFF;

    DWORD m_dwButtonThreadWait = 1000;
    DWORD m_dwShortTimeout = 500;
    DWORD m_dwFlashTimeout = 120000;
    DWORD m_dwReleaseTimeout = 10000;
    DWORD m_dwReserveTimeout = 500;
    DWORD m_dwImageTimeout = 5000;
    BYTE m_bAltFormat = 0;
    DWORD m_dwDuplexLineAlign = 1;
    DWORD m_dwSimplexLineAlign = 1;
    DWORD m_dwDuplexJpegLineAlign = 8;
    DWORD m_dwSimplexJpegLineAlign = 8;
    DWORD m_dwAttachTimeout = 0;
    // The driver's own firmware images (BINARY resources) for WRITE_DEFAULT_FIRMWARE; 0 is none. Also
    // tells WRITE_FIRMWARE whether the device has a slave controller.
    int m_nDefaultMasterFirmwareId = 129;
    int m_nDefaultSlaveFirmwareId = 130;
    plat::UniqueHandle m_hOldLLDSyncObject;
    bool m_bHoldsOldLLDToken = false;  // this object took the old-driver token and owes it back

    SettingsLink m_SettingsLink{*this};
};
