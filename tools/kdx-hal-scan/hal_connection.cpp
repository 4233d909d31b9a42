#include "tools/kdx-hal-scan/hal_connection.h"

#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "support/hal_definitions.h"
#include "tools/kdx-hal-scan/scan_console.h"

namespace {

// The parameter documents of codes 20 and 21, as the in-process module writes them.
std::u16string allocateParameters(std::u16string_view name, plat::LONGLONG size) {
    return u"<Parameters><MMFName>" + std::u16string(name) + u"</MMFName><ReqSize>" +
           plat::toUtf16(std::to_string(size)) + u"</ReqSize></Parameters>";
}

std::u16string releaseParameters(std::u16string_view name) {
    return u"<Parameters><MMFName>" + std::u16string(name) + u"</MMFName></Parameters>";
}

}  // namespace

plat::HRESULT HalConnection::create(std::size_t instance) {
    const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable.at(instance).HAL_CLSID);
    return plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IZRNHAL,
                                  hal_.outVoid());
}

plat::HRESULT HalConnection::setProcessId() {
    plat::VARIANT in{}, out{};
    in.vt = plat::VT_UI4;
    in.ulVal = plat::GetCurrentProcessId();
    plat::Bstr xml;
    return hal_->Control(ZRNHAL_CC_SET_PROCESS_ID, nullptr, xml.out(), &in, &out);
}

plat::HRESULT HalConnection::open() {
    opened_ = true;
    return control(ZRNHAL_CC_OPEN_SCANNER);
}

plat::HRESULT HalConnection::lock(plat::DWORD timeout) {
    locked_ = true;
    plat::LONG status = 0;
    return hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, timeout);
}

plat::HRESULT HalConnection::nameBuffer(std::u16string_view name, plat::LONGLONG size) {
    const plat::HRESULT hr = control(ZRNHAL_CC_ALLOCATEVBUFF, allocateParameters(name, size));
    if (hr == plat::S_OK) named_ = name;
    return hr;
}

plat::HRESULT HalConnection::control(plat::LONG code, std::u16string_view in, std::u16string* out) {
    const plat::Bstr text = in.empty() ? plat::Bstr() : plat::Bstr(in);
    plat::Bstr answer;
    plat::VARIANT bufIn{}, bufOut{};
    const plat::HRESULT hr = hal_->Control(code, text.get(), answer.out(), &bufIn, &bufOut);
    plat::VariantClear(&bufOut);
    if (out) *out = answer.view();
    return hr;
}

plat::HRESULT HalConnection::read(std::u16string_view raster, std::u16string_view meta, plat::LONG boundary) {
    const plat::Bstr rasterName(raster), metaName(meta);
    return hal_->Read(rasterName.get(), metaName.get(), boundary);
}

HalConnection::~HalConnection() {
    if (!hal_) return;
    // Each step is tried whatever the one before answered: the service must keep no name and no lock.
    const auto check = [&](const char* what, plat::HRESULT hr) {
        if (hr != plat::S_OK) console_.complain(std::string(what) + " failed: " + hresultText(hr));
    };
    if (!named_.empty())
        check("releasing the raster buffer's name (code 21)",
              control(ZRNHAL_CC_RELEASEVBUFF, releaseParameters(named_)));
    if (locked_) {
        plat::LONG status = 0;
        check("unlocking the scanner", hal_->UnlockScanner(&status));
    }
    if (opened_) check("closing the connection (code 15)", control(ZRNHAL_CC_CLOSE_SCANNER));
    hal_.reset();
}
