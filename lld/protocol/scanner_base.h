#pragma once
#include <span>
#include "support/logging_mixin.h"
#include "support/suite_types.h"

class CDevice;
class CSCSIDevice;
class CUSBDevice;

// Direction codes of a transaction.
inline constexpr int kDirectionNone = 0;
inline constexpr int kDirectionIn = 1;   // device to host
inline constexpr int kDirectionOut = 2;  // host to device

// The base of the command layer: the device a command goes to and the entry every command method uses.
class CScannerBase : public LoggingMixin {
  public:
    CScannerBase();

    // Kind 0 binds a USB device, kind 1 a SCSI device; both pointers are cleared first. True when a
    // pointer is set now.
    virtual bool SetDevice(CDevice* pDevice, int nKind);
    // One transaction; the base sends nothing and answers false.
    virtual bool TransferCommand(const BYTE* pCdb, DWORD dwCdbLength, BYTE* pData, DWORD dwDataLength,
                                 int nDirection);

    // Traces the block (and the data) around TransferCommand. While a SCSI device is set every command
    // fails without I/O.
    bool DoSCSICommand(std::span<const BYTE> cdb, BYTE* pData, DWORD dwDataLength, int nDirection);

    CSCSIDevice* m_pSCSIDevice = nullptr;
    CUSBDevice* m_pUSBDevice = nullptr;  // not owned

  protected:
    explicit CScannerBase(const char16_t* featureLiteral);
};
