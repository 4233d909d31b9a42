// The client side of IZRNHAL: a proxy counted locally, answering IUnknown, IDispatch (itself, with no
// type information) and IZRNHAL. Arguments are checked before anything is sent, and a reply is decoded
// whole before any out-argument is touched, so a malformed reply leaves the caller's values as they were.
#include "hal/contract/izrnhal_marshal.h"

#include <functional>
#include "hal/contract/izrnhal.h"
#include "platform/com/com_object.h"
#include "platform/com/rpc_channel.h"

namespace kdx::hal_contract {
namespace {

using namespace plat;
using namespace plat::detail;

// Counted locally and bound to one RPC channel, which it shares and never replaces. Each IZRNHAL
// method encodes its arguments through call(), then copies the decoded values into the caller's
// out-arguments only after the whole reply has been read.
class ZrnHalProxy final : public Object<IZRNHAL> {
  public:
    explicit ZrnHalProxy(std::shared_ptr<RpcChannel> channel) : channel_(std::move(channel)) {}

    // The status pointer never travels; only whether it is present, so the server passes the
    // object null or a slot. On any result but RPC_E_DISCONNECTED the caller's status is
    // overwritten, with 0 when nothing was decoded (a failed channel call or no memory).
    HRESULT LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override {
        LONG status = 0;
        const HRESULT hr = call(
            kLockScanner,
            [&](WireWriter& w) {
                w.i32(lPID);
                w.u8(lpStatus ? 1 : 0);
                w.u32(dwTimeout);
            },
            [&](WireReader& r) { return r.i32(status); });
        if (hr != RPC_E_DISCONNECTED && lpStatus) *lpStatus = status;
        return hr;
    }

    HRESULT UnlockScanner(LONG* lpStatus) override {
        LONG status = 0;
        const HRESULT hr = call(
            kUnlockScanner, [&](WireWriter& w) { w.u8(lpStatus ? 1 : 0); },
            [&](WireReader& r) { return r.i32(status); });
        if (hr != RPC_E_DISCONNECTED && lpStatus) *lpStatus = status;
        return hr;
    }

    HRESULT Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, VARIANT* pvBufIn, VARIANT* pvBufOut) override {
        // A VARIANT whose type the wire cannot carry is refused here, so nothing is sent and no
        // out-argument changes.
        if ((pvBufIn && !travelsOnWire(*pvBufIn)) || (pvBufOut && !travelsOnWire(*pvBufOut)))
            return DISP_E_BADVARTYPE;
        Bstr xmlOut;
        // The reply's buffer is decoded into this local first. VariantInit makes the VariantClear
        // on the disconnect path harmless when nothing was decoded.
        VARIANT bufferOut;
        VariantInit(&bufferOut);
        bool bufferOutPresent = false;
        const HRESULT hr = call(
            kControl,
            [&](WireWriter& w) {
                w.i32(lCC);
                w.bstr(strXMLIn);
                // In/out text: a presence byte, then the caller's current string, so the object
                // sees null apart from a pointer to a string.
                w.u8(pstrXMLOut ? 1 : 0);
                if (pstrXMLOut) w.bstr(*pstrXMLOut);
                w.variant(pvBufIn);
                w.variant(pvBufOut);
            },
            [&](WireReader& r) {
                // The reply mirrors the request: the text first when one was asked for, then the
                // buffer.
                if (pstrXMLOut) {
                    BSTR text = nullptr;
                    if (!r.bstr(text)) return false;
                    xmlOut.attach(text);
                }
                if (!pvBufOut) return true;
                // A buffer was sent, so a reply that marks it absent counts as malformed.
                return r.variant(bufferOutPresent, bufferOut) && bufferOutPresent;
            });
        // Covers a lost connection and a malformed reply alike: the caller's string and buffer
        // stay as they were.
        if (hr == RPC_E_DISCONNECTED) {
            VariantClear(&bufferOut);
            return hr;
        }
        if (pstrXMLOut) {
            // The caller's old string is freed and replaced by the decoded one, and that one's
            // ownership passes to the caller.
            SysFreeString(*pstrXMLOut);
            *pstrXMLOut = xmlOut.detach();
        }
        if (pvBufOut) {
            // The old buffer is freed, then the decoded one is copied by value. Its contents now
            // belong to the caller, so bufferOut is not cleared.
            VariantClear(pvBufOut);
            *pvBufOut = bufferOut;
        }
        return hr;
    }

    // No out-arguments, so the reply must end right after the object's result.
    HRESULT Read(BSTR strMMRasterName, BSTR strMMMetaData, LONG lSessionBoundary) override {
        return call(
            kRead,
            [&](WireWriter& w) {
                w.bstr(strMMRasterName);
                w.bstr(strMMMetaData);
                w.i32(lSessionBoundary);
            },
            [](WireReader&) { return true; });
    }

  protected:
    // Only IDispatch is answered here, as the proxy itself; every other IID gets null.
    IUnknown* otherInterface(const IID& iid) override {
        return iid == IID_IDispatch ? static_cast<IDispatch*>(this) : nullptr;
    }

  private:
    // The method's result; RPC_E_DISCONNECTED when the connection is gone or the reply is malformed.
    HRESULT call(std::uint32_t method, const std::function<void(WireWriter&)>& arguments,
                 const std::function<bool(WireReader&)>& results) {
        const MessageHeader header{MessageKind::Request, channel_->objectId(), IID_IZRNHAL, method};
        try {
            WireWriter request(header);
            arguments(request);
            std::vector<std::uint8_t> reply;
            // A failed channel call is returned unchanged, before anything is decoded.
            if (const HRESULT hr = channel_->call(request, header, reply); FAILED(hr)) return hr;
            WireReader reader(reply);
            MessageHeader answered;
            std::int32_t hr = 0;
            // The reply must hold a header, the object's HRESULT, the method's results and nothing
            // more. Any shortfall drops the channel.
            if (!reader.header(answered) || !reader.i32(hr) || !results(reader) || !reader.atEnd()) {
                channel_->disconnect();
                return RPC_E_DISCONNECTED;
            }
            // Positive codes such as ZRNHAL_RESULT_BUSY pass through as the object answered them.
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    std::shared_ptr<RpcChannel> channel_;
};

}  // namespace

plat::HRESULT createZrnHalProxy(std::shared_ptr<plat::detail::RpcChannel> channel, void** object) {
    // Created with no outer object; the channel moves into the new proxy.
    return plat::createObject<ZrnHalProxy>(nullptr, plat::IID_IZRNHAL, object, std::move(channel));
}

}  // namespace kdx::hal_contract
