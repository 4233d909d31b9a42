/*
 * Recording doubles for the framework objects a source module calls during a pipeline test: a byte
 * buffer, a raster payload over that buffer, and a cancel flag. Each double keeps a reference to a
 * PipelineLog owned by the test and routes its implemented calls through PipelineLog::call, which
 * records them in arrival order and returns the failure set for that method name. The buffer and
 * payload also point into test-owned state: the buffer points at a byte vector and a live-object
 * counter, and the payload at a buffer it never AddRefs. The test must therefore keep all of these
 * alive longer than the doubles.
 */
#pragma once
#include <map>
#include <string>
#include <vector>
#include "framework/include/cancel_status.h"
#include "framework/include/raster_block_descriptor.h"
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "platform/base/utf.h"
#include "platform/com/com_object.h"

namespace kdx::testing {

// The framework objects a source module meets, as recording doubles: every call they get goes to one
// log, and a call named in `failures` answers that code instead of working.
struct PipelineLog {
    // Calls in arrival order, each as "object.method" plus a space and the detail when there is
    // one, e.g. "payload.SetSessionLevel 3".
    std::vector<std::string> calls;
    // Keyed by method name alone, so failing "Map" fails it on every buffer double sharing this
    // log; the failed call is still recorded.
    std::map<std::string, plat::HRESULT> failures;

    // Records first and only then looks up the failure, so a test sees every attempted call even
    // when it was made to fail.
    plat::HRESULT call(const std::string& object, const std::string& method, const std::string& detail = {}) {
        calls.push_back(object + "." + method + (detail.empty() ? "" : " " + detail));
        const auto failure = failures.find(method);
        return failure == failures.end() ? plat::S_OK : failure->second;
    }
};

// AddRef then Release returns the count after the Release, which by COM convention equals the
// count before the call: an object held twice goes 2 to 3 and back, returning 2.
template <class T>
plat::ULONG ReferenceCount(T* object) {
    object->AddRef();
    return object->Release();
}

// A buffer over test-owned bytes: every view it maps is the start of that vector whatever offset
// is asked for, and live counts the doubles alive so a test can check each one was released.
class FakeVBuffer final : public plat::Object<IVBuffer> {
  public:
    FakeVBuffer(PipelineLog& log, std::string object, std::vector<plat::BYTE>& memory, int& live)
        : log_(log), object_(std::move(object)), memory_(memory), live_(live) {
        // Paired with the decrement in the destructor, so live returns to its starting value once
        // every buffer created against it is destroyed.
        ++live_;
    }
    ~FakeVBuffer() override { --live_; }

    plat::HRESULT GetName(plat::BSTR* name) override {
        const plat::HRESULT hr = log_.call(object_, "GetName");
        // The name is the object label plus ".test", allocated as a BSTR that the caller must
        // free.
        if (plat::SUCCEEDED(hr)) *name = plat::SysAllocString(plat::toUtf16(object_ + ".test").c_str());
        return hr;
    }
    plat::HRESULT Open(plat::BSTR) override { return plat::E_NOTIMPL; }
    plat::HRESULT Create(plat::LONG size, plat::BSTR name) override {
        return log_.call(object_, "Create", std::to_string(size) + " " + plat::toUtf8(plat::bstrView(name)));
    }
    plat::HRESULT Map(plat::LONGLONG offset, plat::LONGLONG size, void** view) override {
        const plat::HRESULT hr =
            log_.call(object_, "Map", std::to_string(offset) + " " + std::to_string(size));
        // Offset and size are only logged; the view always points at the vector's first byte.
        if (plat::SUCCEEDED(hr)) *view = memory_.data();
        return hr;
    }
    plat::HRESULT Unmap(void* view) override {
        // Only the pointer Map handed out is accepted; a different one returns E_INVALIDARG
        // without reaching the log.
        return view == memory_.data() ? log_.call(object_, "Unmap") : plat::E_INVALIDARG;
    }
    plat::HRESULT GetSize(plat::LONGLONG* size) override {
        const plat::HRESULT hr = log_.call(object_, "GetSize");
        *size = static_cast<plat::LONGLONG>(memory_.size());
        return hr;
    }

  private:
    PipelineLog& log_;
    const std::string object_;
    std::vector<plat::BYTE>& memory_;
    int& live_;
};

// A payload: RasterBlocks over one buffer, with the descriptor and the optional raster-block interface
// answered when the test says so.
class FakePayload final : public plat::Object<IRasterBlocks, IRasterBlockDescriptor, IRasterBlocksUnit> {
  public:
    // The buffer is stored without an AddRef, so the test keeps it alive for the payload's whole
    // life.
    FakePayload(PipelineLog& log, IVBuffer* buffer) : log_(log), buffer_(buffer) {}

    // When false, QueryInterface hides IRasterBlockDescriptor; answered by default.
    bool descriptor = true;
    // When true, QueryInterface answers IRasterBlocksUnit; hidden by default.
    bool unit = false;

    plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override {
        // Hidden interfaces follow the COM rule of a null out pointer with E_NOINTERFACE; every
        // other id goes to the base object's table.
        if ((iid == IID_IRasterBlockDescriptor && !descriptor) || (iid == IID_IRasterBlocksUnit && !unit)) {
            *object = nullptr;
            return plat::E_NOINTERFACE;
        }
        return Object::QueryInterface(iid, object);
    }

    plat::HRESULT GetVBuffer(plat::IUnknown** buffer) override {
        const plat::HRESULT hr = log_.call("payload", "GetVBuffer");
        *buffer = buffer_;
        if (buffer_) buffer_->AddRef();
        return hr;
    }
    plat::HRESULT SetVBuffer(IVBuffer* buffer) override {
        // Only records whether the module handed back the buffer GetVBuffer gives out or another
        // one; the payload keeps its own pointer either way.
        return log_.call("payload", "SetVBuffer", buffer == buffer_ ? "same" : "other");
    }
    plat::HRESULT SetSessionLevel(plat::LONG level) override {
        return log_.call("payload", "SetSessionLevel", std::to_string(level));
    }
    plat::HRESULT SetFrontStreamData(const plat::BYTE* bytes, plat::LONG count) override {
        // Front and back data are logged by count and end bytes, never copied.
        return log_.call("payload", "SetFrontStreamData", Bytes(bytes, count));
    }
    plat::HRESULT SetBackStreamData(const plat::BYTE* bytes, plat::LONG count) override {
        return log_.call("payload", "SetBackStreamData", Bytes(bytes, count));
    }
    plat::HRESULT SetMetaDataXML(plat::BSTR text) override {
        return log_.call("payload", "SetMetaDataXML", plat::toUtf8(plat::bstrView(text)));
    }
    // These descriptor and unit members answer E_NOTIMPL without logging, so a module that reaches
    // one gets a failure that leaves no entry in the log.
    plat::HRESULT CopyFrom(IRasterBlockDescriptor*) override { return plat::E_NOTIMPL; }
    plat::HRESULT SetUnitSize(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT GetUnitExtraBytes(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT AllocateBlocks(plat::LONG, plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT FirstBlock() override { return plat::E_NOTIMPL; }
    plat::HRESULT NextBlock() override { return plat::E_NOTIMPL; }
    plat::HRESULT MapRange(plat::LONGLONG, plat::LONGLONG, void**) override { return plat::E_NOTIMPL; }
    plat::HRESULT UnmapRange(void*) override { return plat::E_NOTIMPL; }
    plat::HRESULT GetBlockSize(plat::LONGLONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT GetDataLength(plat::LONGLONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT SetDataLength(plat::LONGLONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Compression(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Compression(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Pixels(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Pixels(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Interleave(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Interleave(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Alignment(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Alignment(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_LineOrder(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_LineOrder(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_PixelOrder(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_PixelOrder(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_PixelGender(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_PixelGender(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_BitOrder(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_BitOrder(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_BytesPerLine(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_BytesPerLine(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Page(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Page(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Image(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Image(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Side(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Side(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_LineOffset(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_LineOffset(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_NumberOfLines(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_NumberOfLines(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Left(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Left(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Top(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Top(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Width(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Width(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_Length(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_Length(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_ResolutionX(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_ResolutionX(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_ResolutionY(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_ResolutionY(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_ErrorCode(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_ErrorCode(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_SessionLevel(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_SessionLevel(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_BitsPerPixel(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_BitsPerPixel(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_LinesPerSide(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_LinesPerSide(plat::LONG) override { return plat::E_NOTIMPL; }
    plat::HRESULT get_SideOrder(plat::LONG*) override { return plat::E_NOTIMPL; }
    plat::HRESULT put_SideOrder(plat::LONG) override { return plat::E_NOTIMPL; }

  private:
    // "<count> <first byte> <last byte>": where a span starts and ends shows which half it is.
    static std::string Bytes(const plat::BYTE* bytes, plat::LONG count) {
        std::string text = std::to_string(count);
        // Four bytes 1, 2, 3, 9 give "4 1 9"; a count of zero or less gives just the count and
        // reads no byte.
        if (count > 0)
            text += " " + std::to_string(bytes[0]) + " " +
                    std::to_string(bytes[static_cast<std::size_t>(count) - 1]);
        return text;
    }

    PipelineLog& log_;
    IVBuffer* buffer_;  // the test's
};

class FakeCancelStatus final : public plat::Object<ICancelStatus> {
  public:
    explicit FakeCancelStatus(PipelineLog& log) : log_(log) {}
    // Set by the test to decide what the next IsCancelled reports.
    bool cancelled = false;
    plat::HRESULT IsCancelled(plat::VARIANT_BOOL* value) override {
        *value = cancelled ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
        return log_.call("cancel", "IsCancelled");
    }

  private:
    PipelineLog& log_;
};

}  // namespace kdx::testing
