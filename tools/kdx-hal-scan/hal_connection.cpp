/*
 * Wraps the client's in-process HAL object and records what each call left in the service:
 * opened_, locked_ and named_ are set by open, lock and nameBuffer, and gone_ by any call that
 * reachable sees time out or disconnect. The destructor reads those flags to send only the undo
 * calls still owed.
 */
#include "tools/kdx-hal-scan/hal_connection.h"

#include <limits>
#include "hal/contract/hal_definitions.h"
#include "platform/base/process_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/variant.h"
#include "tools/kdx-hal-scan/scan_console.h"

plat::HRESULT HalConnection::create(const plat::CLSID& inProcClass) {
    plat::HRESULT hr = plat::CoCreateInstance(inProcClass, nullptr, plat::CLSCTX_INPROC_SERVER,
                                              plat::IID_IZRNHAL, hal_.outVoid());
    if (plat::SUCCEEDED(hr)) hr = hal_.as(module_);
    if (plat::SUCCEEDED(hr)) hr = hal_.as(memory_);
    // Releases a partly set up object so the destructor, which returns at once without hal_, asks
    // nothing.
    if (plat::FAILED(hr)) hal_.reset();
    return hr;
}

plat::HRESULT HalConnection::open(std::u16string_view halClassId) {
    // As the settings panel writes it.
    const plat::HRESULT hr = control(ZRNHAL_CC_OPEN_SCANNER,
                                     u"<HAL_CLSID>\r\n\t" + std::u16string(halClassId) + u"\r\n</HAL_CLSID>");
    // Set also on failure answers such as E_FAIL, as long as the service's class was created and
    // the call returned, so the destructor still sends code 15.
    opened_ = !serviceNotCreated(hr) && reachable(hr);
    return hr;
}

plat::HRESULT HalConnection::lock(plat::DWORD timeout) {
    // Set before the call and whatever it answers, so the destructor unlocks unless the connection
    // was lost.
    locked_ = true;
    plat::LONG status = 0;
    const plat::HRESULT hr =
        hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, timeout);
    reachable(hr);
    return hr;
}

bool HalConnection::reachable(plat::HRESULT hr) {
    // gone_ never clears: one lost call marks the whole connection as lost.
    if (hr == plat::RPC_E_TIMEOUT || hr == plat::RPC_E_DISCONNECTED) gone_ = true;
    return !gone_;
}

plat::HRESULT HalConnection::control(plat::LONG code, std::u16string_view in, std::u16string* out) {
    // An empty input goes as a null BSTR.
    const plat::Bstr text = in.empty() ? plat::Bstr() : plat::Bstr(in);
    plat::Bstr answer;
    plat::VARIANT bufIn{}, bufOut{};
    const plat::HRESULT hr = hal_->Control(code, text.get(), answer.out(), &bufIn, &bufOut);
    plat::VariantClear(&bufOut);
    if (out) *out = answer.view();
    reachable(hr);
    return hr;
}

plat::HRESULT HalConnection::configure(std::u16string_view settings, plat::IUnknown* cancelStatus) {
    const plat::Bstr document(settings);
    return module_->Configure(nullptr, nullptr, nullptr, cancelStatus, document.get());
}

plat::HRESULT HalConnection::nameBuffer(std::u16string_view name, plat::LONGLONG size) {
    // LONG bounds the size: 3,000,000,000 exceeds 2,147,483,647 and is refused without a call.
    if (size < 0 || size > std::numeric_limits<plat::LONG>::max()) return plat::E_INVALIDARG;
    const plat::Bstr text(name);
    const plat::HRESULT hr = memory_->CreateMMFile(text.get(), static_cast<plat::LONG>(size));
    // Only S_OK keeps the name; any other answer leaves nothing to release.
    if (hr == plat::S_OK) named_ = name;
    return hr;
}

plat::HRESULT HalConnection::produce(IRasterBlocks& payload) {
    return module_->Produce(&payload);
}

HalConnection::~HalConnection() {
    if (!hal_) return;
    if (gone_) {
        named_.clear();
        locked_ = opened_ = false;
    }
    // Each step is tried whatever the one before answered: the service must keep no name and no lock.
    const auto check = [&](const char* what, plat::HRESULT hr) {
        if (hr != plat::S_OK) console_.complain(std::string(what) + " failed: " + hresultText(hr));
    };
    if (!named_.empty())
        check("releasing the raster buffer's name (ReleaseMMFile, code 21)",
              memory_->ReleaseMMFile(plat::Bstr(named_).get()));
    if (locked_) {
        plat::LONG status = 0;
        check("unlocking the scanner", hal_->UnlockScanner(&status));
    }
    if (opened_) check("closing the connection (code 15)", control(ZRNHAL_CC_CLOSE_SCANNER));
    memory_.reset();
    module_.reset();
    hal_.reset();
}
