#pragma once
#include <memory>
#include <string>
#include "hal/scanner/ihal_scanner_parent.h"

class ScannerCalls;

// What the COM objects of the service classes ask of the process's one service module: the device it
// serves, and its list of client scanners (one per live COM object), from which it releases the scanners of
// client processes that have ended. The module is the parent of the service's own scanner.
class IHALServiceModule : public IHALScannerParent {
  public:
    // The device's interface path and the firmware updater's file name, fixed for the process. Any thread.
    virtual const std::u16string& GetSymbolicName() const = 0;
    virtual const std::u16string& GetFirmwareUpdater() const = 0;
    // Appends a client scanner to the list, under the client-list lock, with its calls: work for the
    // scanner is posted through them, and a sweep leaves a scanner with a call inside alone (that call's
    // thread may hold the scanner's lock). Any thread.
    virtual void AddScanner(IZRNHALScannerBase* scanner, std::shared_ptr<ScannerCalls> calls) = 0;
    // Removes the scanner's first entry from the list and ends its button gating, under the client-list
    // lock. Any thread.
    virtual void RemoveScanner(IZRNHALScannerBase* scanner) = 0;

  protected:
    ~IHALServiceModule() = default;
};

// The process's service module; null when none is set. Any thread.
IHALServiceModule* GetServiceModule();
// Sets it (null: none) before the first service object is created, and clears it after the last is gone.
void SetServiceModule(IHALServiceModule* module);
