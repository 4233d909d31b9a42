// The IZRNHAL stub on any bytes, in front of the service's own scanner object over a driver that answers
// every command. An input is the driver's behaviour (its first byte) and then one client's requests in
// order, each a 2-byte length and the message, all made on a fresh scanner object, so that a fault found
// comes back from its input alone. Every argument the stub hands the object must lie within what arrived,
// every buffer the object hands the driver within what it claims, whatever the object leaves in an
// out-argument must travel back or be refused whole, and everything allocated must be freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include "hal/contract/izrnhal.h"
#include "hal/contract/izrnhal_marshal.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "platform/files/prefix.h"

namespace {

using namespace plat;

constexpr char16_t kDevicePath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// What the driver does, from the input's first byte.
struct DriverBehaviour {
    bool fails = false;        // every command answers FALSE
    bool inUse = false;        // a failure's result document says 0x8008
    bool documents = false;    // commands with an output text get a document
    bool reportsMore = false;  // an output size above the buffer's is reported
};
DriverBehaviour g_driver;
unsigned g_sum = 0;

void touch(const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        g_sum += static_cast<const std::uint8_t*>(data)[i];
}

void touchText(const char16_t* text) {
    for (; text && *text; ++text)
        g_sum += *text;
}

BOOL DriverControl(void* device, DWORD word, const char16_t* in, BSTR* out, void* pIn, std::size_t inSize,
                   void* pOut, std::size_t* outSize, BSTR* result) noexcept {
    touchText(in);
    if (pIn) touch(pIn, inSize);
    if (out && g_driver.documents) *out = SysAllocString(u"<Buttons><Button ID=\"2\">1</Button></Buttons>");
    const BOOL ok = g_driver.fails ? 0 : 1;
    if (ok && outSize) {
        if (word == ZRNLLD_CMD_OPEN_SCANNER && pOut && *outSize >= sizeof device) {
            void* const handle = reinterpret_cast<void*>(std::uintptr_t{0x5A5A1234});
            std::memcpy(pOut, &handle, sizeof handle);
        } else if (pOut) {
            std::memset(pOut, 0xA5, *outSize);  // the whole buffer the caller claims to have
        }
        if (g_driver.reportsMore) *outSize += 1;
    }
    if (result)
        *result = SysAllocString(g_driver.inUse ? u"<Result><ErrorCode>32776</ErrorCode></Result>"
                                                : u"<Result><ErrorCode>0</ErrorCode></Result>");
    return ok;
}

BOOL DriverRead(void*, BYTE* buffer, std::size_t* size, BSTR* meta, DWORD* boundary) noexcept {
    if (g_driver.fails) return 0;
    if (buffer && size) std::memset(buffer, 0x5A, *size);
    if (meta) *meta = SysAllocString(u"<Result><Address><Side>1</Side></Address></Result>");
    if (boundary) *boundary = 6;
    return 1;
}

// The service's COM shell over its scanner object, without the service module around it.
class ScannerObject final : public Object<IZRNHAL> {
  public:
    ScannerObject()
        : Object<IZRNHAL>(nullptr),
          scanner_(nullptr, kDevicePath, DriverExports{&DriverControl, &DriverRead}, u"KDXJ.dll", u"",
                   false) {}

    HRESULT LockScanner(LONG pid, LONG* status, DWORD timeout) override {
        return scanner_.raw_LockScanner(pid, status, timeout);
    }
    HRESULT UnlockScanner(LONG* status) override { return scanner_.raw_UnlockScanner(status); }
    HRESULT Control(LONG code, BSTR in, BSTR* out, VARIANT* bufIn, VARIANT* bufOut) override {
        return scanner_.raw_Control(code, in, out, bufIn, bufOut);
    }
    HRESULT Read(BSTR raster, BSTR meta, LONG boundary) override {
        return scanner_.raw_Read(raster, meta, boundary);
    }

  private:
    CZRNHALScanner scanner_;
};

// A prefix this target made itself, removed when the run ends so that runs leave nothing behind.
std::string g_ownPrefix;

void removeOwnPrefix() {
    std::error_code ignored;
    std::filesystem::remove_all(g_ownPrefix, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scanner object reads its settings files from the prefix and opens client mappings in it. The
    // fuzz step hands every target a prefix it removes afterwards; run alone, the target makes its own.
    const char* const given = std::getenv("KDX_PREFIX");
    if (given && *given) {
        if (createPrefix(given) != 0) std::abort();
        return 0;
    }
    g_ownPrefix = (std::filesystem::temp_directory_path() / "kdx-fuzz-XXXXXX").string();
    if (!::mkdtemp(g_ownPrefix.data())) std::abort();
    std::atexit(removeOwnPrefix);
    if (createPrefix(g_ownPrefix) != 0) std::abort();
    ::setenv("KDX_PREFIX", g_ownPrefix.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    g_driver = {(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0, (data[0] & 8) != 0};
    const ComPtr<IZRNHAL> hal(new ScannerObject);
    for (std::size_t at = 1; size - at >= 2;) {
        const std::size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        if (length > size - at) break;
        detail::WireReader request({data + at, length});
        at += length;
        detail::MessageHeader header;
        if (!request.header(header)) continue;
        detail::WireWriter reply({detail::MessageKind::Reply, header.objectId, header.iid, header.method});
        if (!kdx::hal_contract::invokeZrnHal(hal.get(), header.method, request, reply, {})) continue;
        // What a client's proxy reads back.
        detail::WireReader answer(reply.bytes());
        detail::MessageHeader answered;
        if (!answer.header(answered)) std::abort();
        touch(reply.bytes().data(), reply.bytes().size());
    }
    return 0;
}
