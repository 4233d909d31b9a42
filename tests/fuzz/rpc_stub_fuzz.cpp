// The IZRNHAL stub's decoder on any bytes: every argument it hands the object must be within what arrived,
// and everything it allocates must be freed.
#include <cstddef>
#include <cstdint>
#include "platform/com/com_object.h"
#include "platform/com/izrnhal.h"
#include "platform/com/izrnhal_marshal.h"

namespace {

using namespace plat;

// Reads every byte of what it is given, so the sanitizers see any argument that reaches past its block.
class ReadingHal final : public Object<IZRNHAL> {
  public:
    HRESULT LockScanner(LONG, LONG* status, DWORD timeout) override {
        if (status) *status = static_cast<LONG>(timeout);
        return S_OK;
    }
    HRESULT UnlockScanner(LONG* status) override {
        if (status) *status = 1;
        return S_OK;
    }
    HRESULT Control(LONG code, BSTR in, BSTR* out, VARIANT* bufIn, VARIANT* bufOut) override {
        touch(in);
        if (out) touch(*out);
        touch(bufIn);
        touch(bufOut);
        if (bufOut && (code & 1)) {
            VariantClear(bufOut);
            bufOut->vt = VT_ARRAY | VT_UI1;
            bufOut->parray = SafeArrayCreateVector(VT_UI1, 0, 4);
        }
        return static_cast<HRESULT>(code);
    }
    HRESULT Read(BSTR raster, BSTR meta, LONG) override {
        touch(raster);
        touch(meta);
        return S_OK;
    }
    unsigned sum = 0;

  private:
    void touch(BSTR text) {
        for (const char16_t c : bstrView(text))
            sum += c;
    }
    void touch(const VARIANT* value) {
        if (!value || !(value->vt & VT_ARRAY)) return;
        ULONG count = 0;
        if (FAILED(safeArrayElementCount(value->parray, &count))) return;
        for (ULONG i = 0; i < count; ++i)
            sum += static_cast<const BYTE*>(value->parray->pvData)[i];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ReadingHal* hal = [] {
        auto* object = new ReadingHal;
        object->AddRef();  // lives for the whole run
        return object;
    }();
    detail::WireReader request({data, size});
    detail::MessageHeader header;
    if (!request.header(header)) return 0;
    detail::WireWriter reply({detail::MessageKind::Reply, header.objectId, header.iid, header.method});
    detail::invokeZrnHal(static_cast<IZRNHAL*>(hal), header.method, request, reply, {});
    return 0;
}
