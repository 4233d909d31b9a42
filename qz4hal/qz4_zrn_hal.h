#pragma once
#include <memory>
#include <string>
#include "platform/com/bstr.h"
#include "qz4hal/qz4hal_types.h"
#include "qz4hal/twain_wrap.h"
#include "support/logging_mixin.h"

// The model-independent part of the scan-and-send hardware module: the strings and limits the model class
// fills in, the search for the scanner among the system's imaging devices and the reading of its device
// key, the list of friendly names (copying scan profiles for further instances), the network name, the
// question to the framework module about an image-processing feature, and the TWAIN wrapper through
// which the scan operations run. The application's thread only (apartment model): no locking.
class CQZ4ZRNHAL : public LoggingMixin {
  public:
    // Every string empty, every BSTR null, minimum width 350, minimum height 250, long-document limit 0,
    // the flags 0, no wrapper; the model class then fills in its own.
    CQZ4ZRNHAL();
    CQZ4ZRNHAL(const CQZ4ZRNHAL&) = delete;
    CQZ4ZRNHAL& operator=(const CQZ4ZRNHAL&) = delete;
    // Deletes the wrapper first (closing its session), then releases the strings.
    ~CQZ4ZRNHAL() override;

    // The scan operations, in this slot order after the logging block. Each answers a _QZSTATUS; with no
    // wrapper yet (no Initialize came first) Uninitialize and Cancel answer 0 and the others FAIL.
    //
    // Makes a plain wrapper when none exists and opens it with the last search's data-source path.
    virtual _QZSTATUS Initialize(_QZSCANINFO* pinfo);
    // Closes the session; the wrapper stays for a later Initialize.
    virtual _QZSTATUS Uninitialize(_QZSCANINFO* pinfo);
    virtual _QZSTATUS GetADFStatus();
    // Clears the end flag and PagesScanned, sets the geometry from Window and DataType (FAIL when it does
    // not fit 32 bits or comes out negative) and configures the source.
    virtual _QZSTATUS Config(_QZSCANINFO* pinfo);
    virtual _QZSTATUS Start(_QZSCANINFO* pinfo);
    // The bytes written into `buffer`; after the read that brought the last bytes of an image, one read
    // that answers 0 bytes with status 0.
    virtual LONG Read(_QZSCANINFO* pinfo, BYTE* buffer, LONG size, _QZSTATUS* status);
    virtual _QZSTATUS Finish(_QZSCANINFO* pinfo);
    virtual _QZSTATUS Cancel();
    // "DUPLEX" turns a zero `Duplex` on, "SIMPLEX" turns it off (whole text, case-sensitive); any other
    // text, or none, changes nothing. Always 0.
    virtual LONG CustomizeEvent(const char* text, _QZSCANINFO* pinfo);
    // `Net_Name` of the device key as UTF-8 (the 8-bit code page here); empty when absent or unreadable.
    virtual std::string GetNetworkName();

    // The device search: `*found` (when given) 1 when a started device of the model with the current
    // friendly-name string was found. E_FAIL only when the device list is unavailable, else S_OK.
    HRESULT FindDevice(LONG* found);
    // Reads HKLM\keyPath: `FriendlyName` alone with `friendlyOnly`, else `TWAIN_DS_PATH`, `INPROC_CLSID`
    // and `HAL_CLSID`. Each value read is stored in its target (null targets are skipped); true only when
    // every value asked for was read.
    bool ReadDriverKey(const std::u16string& keyPath, std::u16string* friendlyName,
                       std::u16string* dataSourcePath, std::u16string* inprocClsid, std::u16string* halClsid,
                       bool friendlyOnly);
    // The friendly-name string := the names of every installed device of the model joined by ":",
    // copying the model's scan profile for each further instance that has none yet.
    void PutListInFriendlyName();
    // True when the framework module says the feature `name` is on; a module that fails the question
    // turns "OEM1" on, a missing module turns every feature off.
    bool QueryFeature(const char16_t* name);

    // What the last search stored (read by the dispatch and by tests).
    const std::u16string& DeviceInterfacePath() const { return m_strDeviceInterfacePath; }
    const std::u16string& DataSourcePath() const { return m_strDataSourcePath; }
    const std::u16string& InprocClsid() const { return m_strInprocClsid; }
    const std::u16string& HalClsid() const { return m_strHalClsid; }
    const std::u16string& DriverKeyPath() const { return m_strDriverKeyPath; }
    // The friendly-name string (null when none is held).
    BSTR FriendlyNameString() const { return m_bstrFriendlyName.get(); }
    CTWAINwrap* Wrapper() const { return m_pWrap.get(); }

  protected:
    LONG m_lLastStatus = 0;
    LONG m_lFriendlyNumber = 0;
    std::u16string m_strModelFriendlyName;
    plat::Bstr m_bstrFriendlyName;
    plat::Bstr m_bstrSupportedImageCaps;
    plat::Bstr m_bstrErrorMessage;  // always null
    std::u16string m_strModelHardwareId;
    std::u16string m_strDeviceInterfacePath;
    std::u16string m_strDataSourcePath;  // TWAIN_DS_PATH
    std::u16string m_strInprocClsid;     // INPROC_CLSID
    std::u16string m_strHalClsid;        // HAL_CLSID
    std::u16string m_strAlternateHardwareId;
    std::u16string m_strDriverKeyPath;  // SYSTEM\CurrentControlSet\Control\Class\<driver key name>
    _QZSCANINFO m_DefaultScanInfo{};
    LONG m_lMinWidth = 350;
    LONG m_lMinHeight = 250;
    LONG m_lLongDocLimit = 0;
    BYTE m_bEndFlag = 0;
    LONG m_lKeptError = 0;
    BYTE m_bAlternateId = 0;
    std::unique_ptr<CTWAINwrap> m_pWrap;
};
