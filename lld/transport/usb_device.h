#pragma once
#include "lld/transport/device.h"

// The still-image USB device: pipe reset and cancel, the product id of its path, and opening with a
// drain of stale data.
class CUSBDevice : public CDevice {
  public:
    // How many 1024-byte reads a drain tries before it gives the device up.
    static constexpr DWORD kDrainReadLimit = 0x100000;

    CUSBDevice();

    void UniqueNameChanged() override;
    bool IoErrorOccurred(DWORD dwError, int nRetryCount, int nDirection) override;
    // Opens the device, draining stale data from the read pipe first when asked.
    virtual bool OpenDevice(bool bDrain);

    bool ResetPipe(DWORD dwPipe);
    void CancelIo(DWORD dwPipe);

    DWORD m_dwVendorId = 0;
    DWORD m_dwProductId = 0;
    DWORD m_dwDrainReadLimit = kDrainReadLimit;  // lowered by tests
};

// The SCSI device kind the command layer knows by type; nothing makes one.
class CSCSIDevice : public CDevice {};
