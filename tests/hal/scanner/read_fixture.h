/*
 * Builds a locked scanner on the fake driver, together with the client's raster blocks and
 * metadata buffer that a Read writes into, and spies on the framework objects the scanner creates.
 * MakeBlocks and MakeMeta create named VBuffers by class id and read their names back for tests to
 * pass to the scanner. ReadScanner records every class id it creates. When wrapBlocks is set, it
 * hands out its RasterBlocks through a BlocksDouble, which forwards each call to the real object
 * and records the unit sizes it is given. MetaBytes and WriteMeta copy the metadata buffer's whole
 * contents out and back through a mapped view.
 */
#pragma once
// A locked scanner object on the fake driver with a client's raster blocks and metadata buffer, made by
// the real buffer objects in a fresh prefix; a spy on the framework objects the scanner creates.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "framework/include/raster_blocks.h"
#include "framework/include/vbuffer.h"
#include "hal/contract/hal_definitions.h"
#include "platform/base/format.h"
#include "platform/base/process_ids.h"
#include "platform/com/com_object.h"
#include "platform/com/com_ptr.h"
#include "support/meta_buffer_record.h"
#include "tests/framework/mem_buffers/mem_buffers_fixture.h"
#include "tests/hal/scanner/control_fixture.h"

namespace kdx::testing {

// The driver's document of one simplex read of one 64-byte line, without background data.
inline constexpr char16_t kOneLineRead[] =
    u"<Result><Format><Compression>None</Compression><Pixels>RGB</Pixels><Interleave>Pixel</Interleave>"
    u"<LineOrder>TopDown</LineOrder><PixelOrder>LeftRight</PixelOrder><PixelGender>BlackIsZero</PixelGender>"
    u"<BitOrder>MSBFirst</BitOrder><BytesPerLine>64</BytesPerLine><BitsPerPixel>24</BitsPerPixel></Format>"
    u"<Address><Page>1</Page><Image>1</Image><Side>Front</Side><ScanMode>Simplex</ScanMode>"
    u"<LineOffset>0</LineOffset><NumberOfLines>1</NumberOfLines><ImageFromTheStream>0</ImageFromTheStream>"
    u"</Address></Result>";

// The client's RasterBlocks seen by the scanner, answering the optional unit interface or not, and
// recording the unit sizes it is given.
class BlocksDouble final : public plat::Object<IRasterBlocks> {
  public:
    // Takes the inner object's unit interface once so Unit can forward to it. unit_ refers back to
    // this object, so the double stays where it was built.
    BlocksDouble(plat::ComPtr<IRasterBlocks> inner, bool bUnit)
        : inner_(std::move(inner)), unit_(*this), bUnit_(bUnit) {
        inner_.as(innerUnit_);
    }

    // Every IRasterBlocks call passes straight through, so the scanner sees the real buffer's
    // behaviour; only the interfaces below are intercepted.
    plat::HRESULT AllocateBlocks(plat::LONG a, plat::LONG b) override { return inner_->AllocateBlocks(a, b); }
    plat::HRESULT FirstBlock() override { return inner_->FirstBlock(); }
    plat::HRESULT NextBlock() override { return inner_->NextBlock(); }
    plat::HRESULT MapRange(plat::LONGLONG o, plat::LONGLONG l, void** v) override {
        return inner_->MapRange(o, l, v);
    }
    plat::HRESULT UnmapRange(void* v) override { return inner_->UnmapRange(v); }
    plat::HRESULT GetVBuffer(plat::IUnknown** b) override { return inner_->GetVBuffer(b); }
    plat::HRESULT SetVBuffer(IVBuffer* b) override { return inner_->SetVBuffer(b); }
    plat::HRESULT GetBlockSize(plat::LONGLONG* s) override { return inner_->GetBlockSize(s); }
    plat::HRESULT GetDataLength(plat::LONGLONG* l) override { return inner_->GetDataLength(l); }
    plat::HRESULT SetDataLength(plat::LONGLONG l) override { return inner_->SetDataLength(l); }
    plat::HRESULT SetSessionLevel(plat::LONG l) override { return inner_->SetSessionLevel(l); }
    plat::HRESULT SetFrontStreamData(const plat::BYTE* b, plat::LONG c) override {
        return inner_->SetFrontStreamData(b, c);
    }
    plat::HRESULT SetBackStreamData(const plat::BYTE* b, plat::LONG c) override {
        return inner_->SetBackStreamData(b, c);
    }

    std::vector<plat::LONG> unitSizes;

  protected:
    // The descriptor is fetched from the inner object on first request and cached. The unit
    // interface is offered only when bUnit_ is set, so a test can present blocks without it. Any
    // other id gets nullptr.
    plat::IUnknown* otherInterface(const plat::IID& iid) override {
        if (iid == IID_IRasterBlockDescriptor) {
            if (!descriptor_) inner_.as(descriptor_);
            return descriptor_.get();
        }
        if (iid == IID_IRasterBlocksUnit && bUnit_) return &unit_;
        return nullptr;
    }

  private:
    // Shares its owner's reference count and QueryInterface, so the scanner sees one object
    // whichever interface it holds.
    class Unit final : public IRasterBlocksUnit {
      public:
        explicit Unit(BlocksDouble& owner) : owner_(owner) {}
        plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override {
            return owner_.QueryInterface(iid, object);
        }
        plat::ULONG AddRef() override { return owner_.AddRef(); }
        plat::ULONG Release() override { return owner_.Release(); }
        // The size is recorded before forwarding, so unitSizes keeps every size the scanner tried,
        // including those the inner object refuses.
        plat::HRESULT SetUnitSize(plat::LONG size) override {
            owner_.unitSizes.push_back(size);
            return owner_.innerUnit_->SetUnitSize(size);
        }
        plat::HRESULT GetUnitExtraBytes(plat::LONG* extra) override {
            return owner_.innerUnit_->GetUnitExtraBytes(extra);
        }

      private:
        BlocksDouble& owner_;
    };

    plat::ComPtr<IRasterBlocks> inner_;
    plat::ComPtr<IRasterBlocksUnit> innerUnit_;
    plat::ComPtr<IRasterBlockDescriptor> descriptor_;
    Unit unit_;
    bool bUnit_;
};

// The scanner with a spy on its framework objects: the class ids it creates, and its RasterBlocks handed
// out through a BlocksDouble when a test asks for one.
class ReadScanner : public CZRNHALScanner {
  public:
    using CZRNHALScanner::CZRNHALScanner;

    // Every class id is recorded, failed creations included. Only a successful RasterBlocks
    // creation with wrapBlocks set is replaced by a double.
    plat::HRESULT CreateFrameworkObject(const plat::CLSID& clsid, const plat::IID& iid, void** ppv) override {
        created.push_back(clsid);
        const plat::HRESULT hr = CZRNHALScanner::CreateFrameworkObject(clsid, iid, ppv);
        if (plat::FAILED(hr) || !(clsid == CLSID_RasterBlocks) || !wrapBlocks) return hr;
        plat::ComPtr<IRasterBlocks> inner;
        // Takes over the reference the real creation put in *ppv, so the double's copy of inner
        // becomes its owner.
        inner.attach(static_cast<IRasterBlocks*>(*ppv));
        double_ = plat::ComPtr<BlocksDouble>(new BlocksDouble(inner, withUnit));
        *ppv = static_cast<IRasterBlocks*>(double_.get());
        // This reference belongs to the pointer handed out through *ppv, apart from double_'s
        // hold, so Double() still reaches the object after the scanner lets go. Each wrapped
        // creation replaces double_.
        double_->AddRef();
        return hr;
    }
    std::u16string OperationXml() {
        std::u16string xml;
        m_pOperationStore->GetXML(xml);
        return xml;
    }
    void SetOperationXml(const char16_t* xml) { m_pOperationStore->ParseXML(xml); }
    BlocksDouble* Double() { return double_.get(); }

    std::vector<plat::CLSID> created;
    bool wrapBlocks = false;
    // Copied into the double when it is created, so it must be set before the scanner makes its
    // RasterBlocks.
    bool withUnit = true;

  private:
    plat::ComPtr<BlocksDouble> double_;
};

class ReadFixture : public BufferObjectsFixture {
  protected:
    // A locked scanner.
    template <class Scanner = ReadScanner>
    std::unique_ptr<Scanner> MakeLocked() {
        auto scanner = Make<Scanner>();
        // The process id goes to the scanner by control code first, and the lock is then asked for
        // with the same id.
        SetUi4(in_, plat::GetCurrentProcessId());
        EXPECT_EQ(Control(*scanner, ZRNHAL_CC_SET_PROCESS_ID), plat::S_OK);
        plat::LONG status = 0;
        EXPECT_EQ(scanner->raw_LockScanner(static_cast<plat::LONG>(plat::GetCurrentProcessId()), &status, 0),
                  plat::S_OK);
        Forget();
        return scanner;
    }
    // The client's raster buffer divided into `count` blocks of `size` bytes, with its unit extra bytes.
    void MakeBlocks(plat::LONG size, plat::LONG count, plat::LONG extraBytes = 0) {
        raster_ = createByClassId<IVBuffer>(CLSID_VBuffer);
        ASSERT_TRUE(raster_);
        // The buffer gets 4096 spare bytes past the blocks; for example, four blocks of 4096 bytes
        // make a 20480-byte buffer.
        ASSERT_EQ(raster_->Create(size * count + 4096, plat::Bstr(u"Raster").get()), plat::S_OK);
        blocks_ = createByClassId<IRasterBlocks>(CLSID_RasterBlocks);
        ASSERT_TRUE(blocks_);
        ASSERT_EQ(blocks_->SetVBuffer(raster_.get()), plat::S_OK);
        plat::ComPtr<IRasterBlocksSetup> setup;
        ASSERT_EQ(blocks_.as(setup), plat::S_OK);
        // The unit extra bytes are set before AllocateBlocks divides the buffer.
        ASSERT_EQ(setup->SetUnitExtraBytes(extraBytes), plat::S_OK);
        ASSERT_EQ(blocks_->AllocateBlocks(size, count), plat::S_OK);
        ASSERT_EQ(raster_->GetName(rasterName_.out()), plat::S_OK);
    }
    // The client's metadata buffer of `size` bytes, filled with `fill`.
    void MakeMeta(plat::LONG size, plat::BYTE fill = 0xEE) {
        meta_ = createByClassId<IVBuffer>(CLSID_VBuffer);
        ASSERT_TRUE(meta_);
        ASSERT_EQ(meta_->Create(size, plat::Bstr(u"Meta").get()), plat::S_OK);
        ASSERT_EQ(meta_->GetName(metaName_.out()), plat::S_OK);
        // Sizes the copy to the buffer's reported size, fills it and writes it back whole.
        std::vector<plat::BYTE>& bytes = MetaBytes();
        std::fill(bytes.begin(), bytes.end(), fill);
        WriteMeta(bytes);
    }
    // If Map fails, the copy is all zeros of the buffer's size. The returned reference is
    // overwritten by the next call.
    std::vector<plat::BYTE>& MetaBytes() {
        plat::LONGLONG size = 0;
        meta_->GetSize(&size);
        void* view = nullptr;
        metaCopy_.assign(static_cast<std::size_t>(size), 0);
        if (meta_->Map(0, size, &view) == plat::S_OK) {
            std::memcpy(metaCopy_.data(), view, metaCopy_.size());
            meta_->Unmap(view);
        }
        return metaCopy_;
    }
    void WriteMeta(const std::vector<plat::BYTE>& bytes) {
        void* view = nullptr;
        // Maps only bytes.size() bytes from offset 0, so a shorter vector leaves the rest of the
        // buffer as it was.
        ASSERT_EQ(meta_->Map(0, static_cast<plat::LONGLONG>(bytes.size()), &view), plat::S_OK);
        std::memcpy(view, bytes.data(), bytes.size());
        meta_->Unmap(view);
    }
    // The error lines of the call, without its trace.
    std::vector<std::u16string> Errors() {
        std::vector<std::u16string> out;
        // Only lines whose level has the LOG_ERROR bit are kept, from everything logged since the
        // logger was last cleared.
        for (const LogLine& line : logger_.lines())
            if (line.level & LOG_ERROR) out.push_back(line.text);
        return out;
    }

    plat::ComPtr<IVBuffer> raster_;
    plat::ComPtr<IRasterBlocks> blocks_;
    plat::ComPtr<IVBuffer> meta_;
    plat::Bstr rasterName_;
    plat::Bstr metaName_;
    std::vector<plat::BYTE> metaCopy_;
};

}  // namespace kdx::testing
