#pragma once
#include "platform/base/types.h"

class IZRNHALScannerBase;

// What a scanner object asks of the object that created it: the COM object of a client, or the service
// module for the service's own scanner.
class IHALScannerParent {
  public:
    virtual void ReleaseScanner() = 0;
    // Releases the scanners of client processes that have ended.
    virtual void ReleaseOrphans() = 0;
    virtual void DisableButtonThread(IZRNHALScannerBase* scanner, plat::DWORD processId) = 0;
    virtual void EnableButtonThread(IZRNHALScannerBase* scanner) = 0;

  protected:
    ~IHALScannerParent() = default;
};
