#pragma once
#include "platform/com/com_object.h"
#include "qz4hal/module/hardware_interface.h"
#include "qz4hal/qz4_zrn_hal.h"

// The class Scanner_KDX: the hardware interface of this model over the command engine. It fills the
// engine with the model's names, limits and default settings, answers the fixed questions itself and
// drives scans through the engine's scan operations. Plain or aggregated; the application's thread only
// (apartment model). Every live object holds a lock on the module.
class CKDX_Scanner final : public plat::Object<IHardwareInterface>, public CQZ4ZRNHAL {
  public:
    static constexpr plat::Aggregation kAggregation = plat::Aggregation::Accepted;

    // Asks the framework once whether OEM1 is on; runs no device search. Throws std::bad_alloc when a
    // string cannot be had (the creation then answers E_OUTOFMEMORY).
    explicit CKDX_Scanner(plat::IUnknown* outer);

    // IHardwareInterface
    plat::HRESULT get_HasISISSupport(plat::LONG* pVal) override;
    plat::HRESULT get_FriendlyName(plat::BSTR* pVal) override;
    plat::HRESULT get_ISISDriverName(plat::BSTR* pVal) override;
    plat::HRESULT IsInstalled(plat::LONG* Status) override;
    plat::HRESULT get_EventCount(std::int16_t* pVal) override;
    plat::HRESULT get_EventNames(plat::BSTR* pVal) override;
    plat::HRESULT get_SupportedResolutions(plat::BSTR* pVal) override;
    plat::HRESULT GetPresentation(plat::ULONG index, plat::IPicture** picon) override;
    plat::HRESULT GetInterface(plat::GUID* pVal) override;
    plat::HRESULT GetDefaults(_QZSCANINFO** pVal) override;
    plat::HRESULT ScanCommand(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, _QZSTATUS* Status) override;
    plat::HRESULT Scan(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, plat::LONG size, plat::BYTE* pBuf,
                       plat::LONG* written) override;
    plat::HRESULT GetLastError(plat::LONG* error, plat::BSTR* errormsg) override;
    plat::HRESULT get_HasMFButton(plat::LONG* pVal) override;
    plat::HRESULT get_SupportedImageCaps(plat::BSTR* pVal) override;
    plat::HRESULT get_ShortName(plat::BSTR* pVal) override;
    plat::HRESULT GetDevicePoperties(plat::GUID* guid) override;

    // The engine's Initialize with the module's own wrapper, CTWAINwrapOver, made when none exists.
    _QZSTATUS Initialize(_QZSCANINFO* pinfo) override;

  private:
    // ScanCommand's work, *Status already 0.
    void Dispatch(_QZSCANCOMMAND cmd, _QZSCANINFO* pinfo, _QZSTATUS* Status);
    _QZSTATUS SetFriendlyNumber(const _QZSCANINFO* pinfo);
    _QZSTATUS CopyNetworkName(const _QZSCANINFO* pinfo);

    bool m_bOEM1 = false;
};
