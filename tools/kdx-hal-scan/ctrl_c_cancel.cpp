/*
 * Turns Ctrl-C into a cancel on the pipeline's cancel-status object. install stores this object in
 * the file-level pointer before registering the handler, so a Ctrl-C arriving at once finds it;
 * the destructor unregisters, then clears the pointer under the mutex the handler holds.
 */
#include "tools/kdx-hal-scan/ctrl_c_cancel.h"

#include "platform/base/mutex.h"
#include "platform/com/class_objects.h"
#include "platform/kernel/console_control.h"
#include "tools/kdx-hal-scan/scan_console.h"

namespace {

// The handler is a plain function on the platform's thread: it finds the installed object here, and the
// object's destructor waits for a running handler before it goes.
plat::Mutex installedMutex;
CtrlCCancel* installed PLAT_GUARDED_BY(installedMutex) = nullptr;

}  // namespace

plat::HRESULT CtrlCCancel::install() {
    plat::HRESULT hr = plat::CoCreateInstance(CLSID_CancelStatus, nullptr, plat::CLSCTX_ALL,
                                              IID_ICancelStatus, status_.outVoid());
    if (plat::SUCCEEDED(hr)) hr = status_.as(control_);
    if (plat::FAILED(hr)) return hr;
    {
        plat::MutexLock lock(installedMutex);
        installed = this;
    }
    // installed_ records whether the handler went in; the destructor removes it only then, and
    // install answers S_OK either way.
    installed_ = plat::SetConsoleCtrlHandler(&CtrlCCancel::handler, plat::TRUE) != plat::FALSE;
    return plat::S_OK;
}

CtrlCCancel::~CtrlCCancel() {
    if (installed_) plat::SetConsoleCtrlHandler(&CtrlCCancel::handler, plat::FALSE);
    plat::MutexLock lock(installedMutex);
    if (installed == this) installed = nullptr;
}

bool CtrlCCancel::cancelled() const {
    plat::VARIANT_BOOL cancelled = plat::VARIANT_FALSE;
    // False when install never created the object or IsCancelled fails.
    return status_ && plat::SUCCEEDED(status_->IsCancelled(&cancelled)) && cancelled != plat::VARIANT_FALSE;
}

plat::BOOL CtrlCCancel::handler(plat::DWORD ctrlType) {
    // Other events, such as Ctrl-Break or close, pass on to the next handler.
    if (ctrlType != plat::CTRL_C_EVENT) return plat::FALSE;
    plat::MutexLock lock(installedMutex);
    if (!installed) return plat::FALSE;
    installed->control_->Cancel();
    installed->console_.say("cancelling: the job ends when the running read returns");
    return plat::TRUE;
}
