/*
 * Runs a HAL client as a child process that the parent drives by argument steps and event signals.
 * halReadClientArgs packs a name, folder and scan choice ahead of the steps, and halReadClientMain
 * unpacks them in that order, connects through connectHalClient, then runs each step on one
 * ReadClient and reports it with tellParent. createBuffers must succeed before read, which passes
 * both buffer names and walks the blocks. stepHalReadClient signals the named event a "wait" step
 * blocks on.
 */
#include "tests/testing/hal_read_client.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/hresult.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/process.h"
#include "platform/kernel/wait.h"
#include "support/meta_buffer_record.h"
#include "tests/testing/block_side_files.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/read_file.h"

namespace kdx::testing {
namespace {

// 48 blocks of 1 MiB, 50331648 bytes, are what the service is asked for or what the client lays
// out in its own raster buffer.
constexpr plat::LONG kBlockSize = 1024 * 1024;
constexpr plat::LONG kBlockCount = 48;
constexpr plat::LONG kMetaSize = 2 * 1024 * 1024;

std::u16string stepEventName(const std::string& client) {
    return plat::toUtf16("KdxHalReadStep-" + client);
}

// Example: name u"M" and size 5 give
// "<Parameters><MMFName>M</MMFName><ReqSize>5</ReqSize></Parameters>".
std::string mmfParameters(const std::u16string& name, plat::LONGLONG size) {
    return "<Parameters><MMFName>" + plat::toUtf8(name) + "</MMFName><ReqSize>" + std::to_string(size) +
           "</ReqSize></Parameters>";
}

// The client side of a transfer: its connection, its two buffers named to the service and its raster
// blocks, as a framework client holds them.
class ReadClient {
  public:
    explicit ReadClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    plat::HRESULT connect() { return connectHalClient(hal_); }
    // An empty text is passed as a null string, not an empty one; the answer text is copied out
    // even when the call fails, and the output variant is not looked at.
    plat::HRESULT control(plat::LONG code, const std::string& xml = {}, plat::VARIANT in = {},
                          std::u16string* answer = nullptr) {
        const plat::Bstr text(plat::toUtf16(xml));
        plat::Bstr out;
        plat::VARIANT bufOut{};
        const plat::HRESULT hr =
            hal_->Control(code, xml.empty() ? nullptr : text.get(), out.out(), &in, &bufOut);
        if (answer) *answer = out.view();
        return hr;
    }
    // Code 3 with no input text and a byte array {1, 2, 3, 4} as pvBufOut: "<hr> <vt> <elements>" of what
    // comes back, the elements in hex.
    std::string statusIntoArray() {
        plat::VARIANT in{}, out{};
        out.vt = plat::VT_ARRAY | plat::VT_UI1;
        // A four-byte array holding 1, 2, 3, 4, so an answer that leaves it alone reads
        // "01020304".
        out.parray = plat::SafeArrayCreateVector(plat::VT_UI1, 0, 4);
        for (plat::BYTE i = 0; i < 4; ++i)
            static_cast<plat::BYTE*>(out.parray->pvData)[i] = static_cast<plat::BYTE>(i + 1);
        plat::Bstr text;
        const plat::HRESULT hr = hal_->Control(ZRNHAL_CC_STATUS, nullptr, text.out(), &in, &out);
        char type[16];
        // The type is read after the call, so an unchanged byte array shows as " 0x2011 ".
        std::snprintf(type, sizeof type, " 0x%04X ", out.vt);
        std::string answer = hresultHex(hr) + type;
        plat::ULONG count = 0;
        // Elements are listed only while the array flag is set and the count can be read;
        // otherwise the answer ends after the type.
        if ((out.vt & plat::VT_ARRAY) && plat::safeArrayElementCount(out.parray, &count) == plat::S_OK)
            for (plat::ULONG i = 0; i < count; ++i) {
                char element[4];
                std::snprintf(element, sizeof element, "%02x",
                              static_cast<const plat::BYTE*>(out.parray->pvData)[i]);
                answer += element;
            }
        plat::VariantClear(&out);
        return answer;
    }
    plat::HRESULT setProcessId() {
        plat::VARIANT in{};
        in.vt = plat::VT_UI4;
        in.ulVal = plat::GetCurrentProcessId();
        return control(ZRNHAL_CC_SET_PROCESS_ID, {}, in);
    }
    // Locks for this process id, waiting up to timeout ms; the status written back is dropped and
    // only the HRESULT counts.
    plat::HRESULT lock(plat::DWORD timeout = 0) {
        plat::LONG status = 0;
        return hal_->LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, timeout);
    }
    plat::HRESULT unlock() {
        plat::LONG status = 0;
        return hal_->UnlockScanner(&status);
    }

    // The metadata buffer, named to the service with code 20, and the raster buffer divided into blocks:
    // the client's own, named the same way, or with `fromService` the one the service makes with code 16,
    // which the client opens by the name it answers.
    plat::HRESULT createBuffers(bool fromService) {
        // The first creation that fails returns its HRESULT and nothing after it is created.
        for (auto* object : {&raster_, &meta_})
            if (const plat::HRESULT hr = plat::CoCreateInstance(CLSID_VBuffer, nullptr, plat::CLSCTX_ALL,
                                                                IID_IVBuffer, object->outVoid());
                plat::FAILED(hr))
                return hr;
        if (const plat::HRESULT hr = plat::CoCreateInstance(CLSID_RasterBlocks, nullptr, plat::CLSCTX_ALL,
                                                            IID_IRasterBlocks, blocks_.outVoid());
            plat::FAILED(hr))
            return hr;
        const std::u16string suffix = plat::toUtf16(std::to_string(plat::GetCurrentProcessId()));
        // The metadata buffer is always the client's own and is named to the service first, in
        // both modes.
        plat::HRESULT hr = meta_->Create(kMetaSize, plat::Bstr(u"KdxReadMeta-" + suffix).get());
        if (plat::SUCCEEDED(hr)) hr = meta_->GetName(metaName_.out());
        if (plat::SUCCEEDED(hr))
            hr = control(ZRNHAL_CC_ALLOCATEVBUFF, mmfParameters(std::u16string(metaName_.view()), kMetaSize));
        if (plat::FAILED(hr)) return hr;
        if (fromService) {
            std::u16string answer;
            hr = control(ZRNHAL_CC_ALLOCATE_RBLOCKS,
                         "<Allocate><MemSize>" + std::to_string(kBlockSize * kBlockCount) +
                             "</MemSize><BlockSize>" + std::to_string(kBlockSize) + "</BlockSize></Allocate>",
                         {}, &answer);
            // Example: "<Name>R</Name>" gives open 0 and close 7, so the name starts at 6, past
            // the tag, and is 1 long; a missing tag after a successful call gives E_FAIL.
            const std::size_t open = answer.find(u"<Name>"), close = answer.find(u"</Name>");
            if (plat::FAILED(hr) || open == std::u16string::npos || close == std::u16string::npos)
                return plat::FAILED(hr) ? hr : plat::E_FAIL;
            rasterName_ = plat::Bstr(answer.substr(open + 6, close - open - 6));
            hr = raster_->Open(rasterName_.get());
            if (plat::SUCCEEDED(hr)) hr = blocks_->SetVBuffer(raster_.get());
            return hr;
        }
        // 50331648 + 65536 = 50397184 bytes, the size also sent to the service.
        const plat::LONG rasterSize = kBlockSize * kBlockCount + 65536;
        hr = raster_->Create(rasterSize, plat::Bstr(u"KdxReadRaster-" + suffix).get());
        if (plat::SUCCEEDED(hr)) hr = blocks_->SetVBuffer(raster_.get());
        if (plat::SUCCEEDED(hr)) hr = blocks_->AllocateBlocks(kBlockSize, kBlockCount);
        if (plat::SUCCEEDED(hr)) hr = raster_->GetName(rasterName_.out());
        if (plat::SUCCEEDED(hr))
            hr = control(ZRNHAL_CC_ALLOCATEVBUFF,
                         mmfParameters(std::u16string(rasterName_.view()), rasterSize));
        return hr;
    }

    // One Read up to the end of a sheet. Its blocks go to call-N.bin in order, and to call-N-side-S.bin by
    // the side each names; the record's document to call-N.xml. Answers "<hr> <level> <ErrorCode> <kind>"
    // and "S:WxL" for each side the blocks named, with its width and length.
    std::string read() {
        const int call = ++calls_;
        const plat::HRESULT hr = hal_->Read(rasterName_.get(), metaName_.get(), ZRNHAL_BOUNDARY_PAGE);
        const std::string stem = "call-" + std::to_string(call);
        plat::LONG level = -1, error = 0;
        bool filled = false;
        BlockSideFiles sides(folder_, stem);
        // A false result from keep is answered as "unmappable block", before the metadata is read.
        const bool mapped = sides.keep(
            *blocks_.get(), [&](IRasterBlockDescriptor& descriptor, std::span<const std::byte> bytes) {
                // A failed first read leaves its block empty with the error and level on its descriptor.
                if (bytes.empty() && filled) return;
                // Each block reaching here overwrites level and error, so the last filled block's
                // values are reported, or the last empty one's when none was filled.
                descriptor.get_SessionLevel(&level);
                descriptor.get_ErrorCode(&error);
                if (bytes.empty()) return;
                filled = true;
                appendToFile(folder_ / (stem + ".bin"), bytes.data(), bytes.size());
            });
        if (!mapped) return "unmappable block";
        void* view = nullptr;
        std::string kind = "none";
        // When mapping or parsing fails, no xml file is written and the kind stays "none".
        if (meta_->Map(0, kMetaSize, &view) == plat::S_OK) {
            const auto record = ReadMetaBufferRecord({static_cast<const plat::BYTE*>(view), kMetaSize});
            if (record) {
                const std::string xml = plat::toUtf8(record->xml);
                appendToFile(folder_ / (stem + ".xml"), xml.data(), xml.size());
                kind = std::to_string(record->sideKind);
            }
            meta_->Unmap(view);
        }
        return hresultHex(hr) + " " + std::to_string(level) + " " + std::to_string(error) + " " + kind +
               sides.sidesText();
    }

  private:
    std::filesystem::path folder_;
    plat::ComPtr<plat::IZRNHAL> hal_;
    plat::ComPtr<IVBuffer> raster_, meta_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::Bstr rasterName_, metaName_;
    int calls_ = 0;
};

}  // namespace

// Only the first instance table entry is used, asked for out of process; the parent hears
// "connected <hr>" whether or not creation succeeded.
plat::HRESULT connectHalClient(plat::ComPtr<plat::IZRNHAL>& hal) {
    const plat::CLSID clsid = *plat::parseGuid(ZRNHALInstanceTable[0].HAL_CLSID);
    const plat::HRESULT hr =
        plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_LOCAL_SERVER, plat::IID_IZRNHAL, hal.outVoid());
    tellParent("connected " + hresultHex(hr));
    return hr;
}

int halReadClientMain(const std::vector<std::string>& args) {
    // COM is started on this thread before connecting, as connectHalClient needs.
    plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
    const std::string name = args.at(0);
    // Auto-reset and initially unset, so each signal is consumed by the "wait" it releases; it
    // exists before "connected" is told.
    plat::UniqueHandle step(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
    ReadClient client(args.at(1));
    // Arguments 0 to 5 come in the order halReadClientArgs puts them; std::stoi throws on a
    // resolution that is not a number.
    const ScanChoice choice{.mode = args.at(2),
                            .resolution = std::stoi(args.at(3)),
                            .duplex = args.at(4) == "1",
                            .jpeg = args.at(5) == "1"};
    // A failed connection ends the role with 1 after only the "connected" line.
    if (plat::FAILED(client.connect())) return 1;
    for (std::size_t i = 6; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "wait") {
            plat::WaitForSingleObject(step.get(), plat::INFINITE);
            continue;
        }
        std::string answer;
        // The first failing call stops the chain and its HRESULT is the answer; open16 differs
        // only in who makes the raster buffer.
        if (s == "open" || s == "open16") {
            plat::HRESULT hr = client.setProcessId();
            if (plat::SUCCEEDED(hr)) hr = client.control(ZRNHAL_CC_OPEN_SCANNER);
            // The service's own scanner holds the device for a moment whenever its button thread polls.
            if (plat::SUCCEEDED(hr)) hr = client.lock(5000);
            if (plat::SUCCEEDED(hr)) hr = client.createBuffers(s == "open16");
            if (plat::SUCCEEDED(hr))
                hr = client.control(ZRNHAL_CC_SET_CURRENT, plat::toUtf8(ScanSettingsDocument(choice)));
            answer = hresultHex(hr);
        } else if (s == "read") {
            answer = client.read();
        } else if (s == "status-array") {
            answer = client.statusIntoArray();
        } else if (s == "35") {
            answer = hresultHex(client.setProcessId());
        } else if (s == "14") {
            answer = hresultHex(client.control(ZRNHAL_CC_OPEN_SCANNER));
        } else if (s.starts_with("lock:")) {
            tellParent("locking");
            // substr(5) skips "lock:", so "lock:2000" waits up to 2000 ms; "locking" reaches the
            // parent before a lock that may block.
            answer = hresultHex(client.lock(static_cast<plat::DWORD>(std::stoul(s.substr(5)))));
        } else if (s == "unlock") {
            answer = hresultHex(client.unlock());
        }
        // Each step except "wait" is reported, an unknown one with an empty answer.
        tellParent(s + " " + answer);
    }
    return 0;
}

std::vector<std::string> halReadClientArgs(const std::string& name, const std::filesystem::path& folder,
                                           const ScanChoice& choice, std::vector<std::string> steps) {
    steps.insert(steps.begin(), {name, folder.string(), choice.mode, std::to_string(choice.resolution),
                                 choice.duplex ? "1" : "0", choice.jpeg ? "1" : "0"});
    return steps;
}

// Naming the same event opens the client's own when it already exists; SetEvent then releases its
// next "wait".
void stepHalReadClient(const std::string& name) {
    plat::UniqueHandle event(
        plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, stepEventName(name).c_str()));
    plat::SetEvent(event.get());
}

}  // namespace kdx::testing
