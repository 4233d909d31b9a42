#pragma once
#include "framework/include/cancel_status.h"
#include "platform/base/hresult.h"
#include "platform/com/com_ptr.h"

class ScanConsole;

// Ctrl-C during a job, as the framework's pipeline sees a cancel: the pipeline's cancel-status object
// (ZRNMemBuffers.dll) is marked; the in-process module, which Configure handed it, asks it after each
// sheet it reads, and the job asks it before it reads. While one is installed, Ctrl-C no longer ends the
// process, so the job's clean-up always runs. One per process, created and destroyed on the main thread,
// inside an apartment.
class CtrlCCancel final {
  public:
    explicit CtrlCCancel(ScanConsole& console) : console_(console) {}
    CtrlCCancel(const CtrlCCancel&) = delete;
    CtrlCCancel& operator=(const CtrlCCancel&) = delete;
    // Takes the console handler away again.
    ~CtrlCCancel();

    // Creates the cancel-status object and installs the console handler; the creation's HRESULT.
    plat::HRESULT install();
    // Whether the job was cancelled, as the cancel status answers.
    bool cancelled() const;
    // The cancel-status object, for the pipeline's source module.
    plat::IUnknown* status() const { return status_.get(); }

  private:
    static plat::BOOL handler(plat::DWORD ctrlType);

    ScanConsole& console_;
    plat::ComPtr<ICancelStatus> status_;
    plat::ComPtr<ICancelControl> control_;
    bool installed_ = false;
};
