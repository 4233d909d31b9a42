// The server side of IZRNHAL: decodes a request into the arguments the object gets, calls it on the
// apartment thread, and encodes the result with the out-arguments. Whatever the object leaves in an
// out-slot is freed once it is encoded.
#include "hal/contract/izrnhal_marshal.h"

#include <algorithm>
#include <cstring>
#include "hal/contract/izrnhal.h"
#include "platform/com/com_ptr.h"

namespace kdx::hal_contract {
namespace {

using namespace plat;
using namespace plat::detail;

// The server's copy of an optional VARIANT argument.
struct VariantSlot {
    bool present = false;
    VARIANT value;
    VariantSlot() { VariantInit(&value); }
    ~VariantSlot() { VariantClear(&value); }
    VariantSlot(const VariantSlot&) = delete;
    VariantSlot& operator=(const VariantSlot&) = delete;
    VARIANT* pointer() { return present ? &value : nullptr; }
};

DWORD timeoutLess(DWORD timeout, std::chrono::milliseconds heldBack) {
    if (timeout == INFINITE) return timeout;
    const auto spent = static_cast<std::uint64_t>(std::max<std::int64_t>(heldBack.count(), 0));
    return spent >= timeout ? 0 : static_cast<DWORD>(timeout - spent);
}

bool lockScanner(IZRNHAL* hal, WireReader& in, WireWriter& out, const StubCall& call) {
    std::int32_t pid;
    std::uint8_t statusPresent;
    std::uint32_t timeout;
    if (!in.i32(pid) || !in.u8(statusPresent) || statusPresent > 1 || !in.u32(timeout) || !in.atEnd())
        return false;
    LONG status = 0;
    out.hresult(
        hal->LockScanner(pid, statusPresent ? &status : nullptr, timeoutLess(timeout, call.heldBack)));
    out.i32(status);
    return true;
}

bool unlockScanner(IZRNHAL* hal, WireReader& in, WireWriter& out) {
    std::uint8_t statusPresent;
    if (!in.u8(statusPresent) || statusPresent > 1 || !in.atEnd()) return false;
    LONG status = 0;
    out.hresult(hal->UnlockScanner(statusPresent ? &status : nullptr));
    out.i32(status);
    return true;
}

bool control(IZRNHAL* hal, WireReader& in, WireWriter& out) {
    std::int32_t code;
    Bstr xmlIn, xmlOut;
    std::uint8_t xmlOutPresent;
    VariantSlot bufferIn, bufferOut;
    BSTR text = nullptr;
    if (!in.i32(code) || !in.bstr(text)) return false;
    xmlIn.attach(text);
    if (!in.u8(xmlOutPresent) || xmlOutPresent > 1) return false;
    if (xmlOutPresent) {
        if (!in.bstr(text)) return false;
        xmlOut.attach(text);
    }
    if (!in.variant(bufferIn.present, bufferIn.value) || !in.variant(bufferOut.present, bufferOut.value) ||
        !in.atEnd())
        return false;
    BSTR slot = xmlOut.detach();
    const HRESULT hr = hal->Control(code, xmlIn.get(), xmlOutPresent ? &slot : nullptr, bufferIn.pointer(),
                                    bufferOut.pointer());
    xmlOut.attach(slot);
    out.hresult(hr);
    if (xmlOutPresent) out.bstr(xmlOut.get());
    // What the wire cannot carry back travels as VT_EMPTY: a type it does not carry with the data part as
    // it was, an array whose pointer the object overwrote with the data part zeroed, nothing read or freed
    // through that pointer.
    if (bufferOut.present && !travelsOnWire(bufferOut.value)) {
        VARIANT& value = bufferOut.value;
        if ((value.vt & VT_ARRAY) && !safeArrayIsLive(value.parray))
            std::memset(value.dataPart, 0, sizeof value.dataPart);
        else
            VariantClear(&value);
        value.vt = VT_EMPTY;
    }
    if (bufferOut.present) out.variant(&bufferOut.value);
    return true;
}

bool read(IZRNHAL* hal, WireReader& in, WireWriter& out) {
    Bstr raster, meta;
    BSTR text = nullptr;
    std::int32_t boundary;
    if (!in.bstr(text)) return false;
    raster.attach(text);
    if (!in.bstr(text)) return false;
    meta.attach(text);
    if (!in.i32(boundary) || !in.atEnd()) return false;
    out.hresult(hal->Read(raster.get(), meta.get(), boundary));
    return true;
}

}  // namespace

bool invokeZrnHal(plat::IUnknown* object, std::uint32_t method, plat::detail::WireReader& request,
                  plat::detail::WireWriter& reply, const plat::detail::StubCall& call) {
    plat::ComPtr<plat::IZRNHAL> hal;
    if (plat::FAILED(object->QueryInterface(plat::IID_IZRNHAL, hal.outVoid()))) return false;
    switch (method) {
        case kLockScanner:
            return lockScanner(hal.get(), request, reply, call);
        case kUnlockScanner:
            return unlockScanner(hal.get(), request, reply);
        case kControl:
            return control(hal.get(), request, reply);
        case kRead:
            return read(hal.get(), request, reply);
        default:
            return false;
    }
}

}  // namespace kdx::hal_contract
