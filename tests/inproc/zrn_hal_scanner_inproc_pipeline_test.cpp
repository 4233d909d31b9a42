// The in-process object as the pipeline's source module, over recording framework doubles and a recording
// service in the test's own process.
#include <gtest/gtest.h>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include "framework/include/zrn_module.h"
#include "hal/contract/hal_definitions.h"
#include "inproc/zrn_hal_kdx_inproc.h"
#include "platform/com/apartment.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "support/meta_buffer_record.h"
#include "tests/inproc/fake_service.h"
#include "tests/inproc/pipeline_doubles.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::FakeCancelStatus;
using kdx::testing::FakePayload;
using kdx::testing::FakeService;
using kdx::testing::FakeVBuffer;
using kdx::testing::PipelineLog;
using kdx::testing::ReferenceCount;
using Calls = std::vector<std::string>;

// Feature name the module logs under. The constructor limits it to errors and warnings, so
// logger_.texts() holds only failure lines.
constexpr char16_t kFeature[] = u"CZRNHALScannerInProc Interface";
// Class the FakeService registers itself under. kOpen carries the same class in braces, so the
// open code binds the module to this fake.
constexpr plat::CLSID kServiceClass{
    0x1C2A5F10, 0x7A3B, 0x4C11, {0x90, 0x0D, 0x31, 0x5E, 0x62, 0xA8, 0x02, 0x01}};
// Document sent with ZRNHAL_CC_OPEN_SCANNER. Its braced class text must match kServiceClass for
// the open to reach the fake.
constexpr char16_t kOpen[] = u"<HAL_CLSID>{1C2A5F10-7A3B-4C11-900D-315E62A80201}</HAL_CLSID>";
// Size of the metadata memory. The module creates its buffer with this size, recorded as
// "meta.Create 2097152 Meta", and maps the whole of it.
constexpr std::size_t kMetaSize = 0x200000;

class PipelineTest;
// CreateMetaBuffer is a plain static function handed to a class factory, so it reaches the running
// fixture only through this pointer. The constructor sets it and the destructor clears it, so only
// one fixture may exist at a time.
PipelineTest* g_test = nullptr;

class PipelineTest : public testing::Test {
  protected:
    // The order matters: apartment, then the fake service, then the class object registered for
    // CLSID_VBuffer, and only then the module. That way the module's metadata buffer comes from
    // CreateMetaBuffer and lands in log_.
    PipelineTest() {
        g_test = this;
        plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED);
        service_.emplace(kServiceClass);
        plat::IUnknown* factory = nullptr;
        plat::getClassFactory(&CreateMetaBuffer, plat::IID_IUnknown, reinterpret_cast<void**>(&factory));
        plat::CoRegisterClassObject(CLSID_VBuffer, factory, plat::CLSCTX_INPROC_SERVER,
                                    plat::REGCLS_MULTIPLEUSE, &cookie_);
        // Registration holds the factory, so the local reference is released right away.
        factory->Release();
        logger_.setLevel(kFeature, LOG_ERROR | LOG_WARNING);
        EXPECT_EQ(plat::createObject<CZRNHALKDXInProc>(nullptr, IID_IZRNModule, module_.outVoid()),
                  plat::S_OK);
        // The raster fake shares rasterMemory_ and counts itself in live_, as the meta fake does.
        // payload_ hands it out from GetVBuffer, and every fake records its calls in log_.
        raster_ = plat::ComPtr<FakeVBuffer>(new FakeVBuffer(log_, "raster", rasterMemory_, live_));
        payload_ = plat::ComPtr<FakePayload>(new FakePayload(log_, raster_.get()));
        cancel_ = plat::ComPtr<FakeCancelStatus>(new FakeCancelStatus(log_));
        // The meta fake maps this memory. It starts zero-filled until Record writes a record into
        // it.
        metaMemory_.assign(kMetaSize, 0);
    }
    // The module is released before the fakes, so its references go first. live_ must then be 0,
    // meaning no buffer fake outlived the test. The class object is revoked before the service and
    // the apartment go.
    ~PipelineTest() override {
        module_.reset();
        payload_.reset();
        raster_.reset();
        cancel_.reset();
        EXPECT_EQ(live_, 0);
        plat::CoRevokeClassObject(cookie_);
        service_.reset();
        plat::CoUninitialize();
        g_test = nullptr;
    }

    // log_.call records "class.CreateInstance" and returns any failure queued under that name in
    // log_.failures, which lets tests make creation fail. Aggregation is refused. Otherwise a new
    // meta fake over metaMemory_ answers the asked interface, and the ComPtr drops its own
    // reference when it leaves scope.
    static plat::HRESULT CreateMetaBuffer(plat::IUnknown* outer, const plat::IID& iid, void** object) {
        if (const plat::HRESULT hr = g_test->log_.call("class", "CreateInstance"); plat::FAILED(hr))
            return hr;
        if (outer) return plat::CLASS_E_NOAGGREGATION;
        plat::ComPtr<FakeVBuffer> meta(
            new FakeVBuffer(g_test->log_, "meta", g_test->metaMemory_, g_test->live_));
        return meta->QueryInterface(iid, object);
    }

    // Opens and locks the scanner, the service's calls forgotten.
    void OpenAndLock() {
        // The lock is taken through the IZRNHAL side of the same object, with process id 4242 and
        // a zero timeout. The status it writes is not checked.
        plat::Bstr out;
        plat::VARIANT in{}, answer{};
        ASSERT_EQ(module_->Control(ZRNHAL_CC_OPEN_SCANNER, plat::Bstr(kOpen).get(), out.out(), &in, &answer),
                  plat::S_OK);
        plat::ComPtr<plat::IZRNHAL> hal;
        ASSERT_EQ(module_.as(hal), plat::S_OK);
        plat::LONG status = 0;
        ASSERT_EQ(hal->LockScanner(4242, &status, 0), plat::S_OK);
        // Only the service's record is cleared here; log_ and the log lines are kept.
        service_->calls.clear();
    }
    // A null settings pointer sends a null string rather than an empty one, which lets tests hit
    // the "No configuration information provided" refusal.
    plat::HRESULT Configure(plat::IUnknown* precursor = nullptr, const char16_t* settings = u"<Settings/>") {
        plat::Bstr text(settings ? settings : u"");
        return module_->Configure(nullptr, precursor, nullptr, cancel_.get(),
                                  settings ? text.get() : nullptr);
    }
    // Configured, with the metadata buffer made and every call so far forgotten.
    void Configured() {
        OpenAndLock();
        ASSERT_EQ(Configure(), plat::S_OK);
        Forget();
    }
    void Forget() {
        log_.calls.clear();
        service_->calls.clear();
        logger_.clear();
    }
    // The stream's byte i is i % 251, so tests can compute expected byte values. For example, byte
    // 500 is 500 - 251 = 249. WriteMetaBufferRecord lays the XML, the stream and the kind out in
    // metaMemory_.
    void Record(std::u16string_view xml, std::size_t streamSize, std::uint64_t kind) {
        std::vector<plat::BYTE> stream(streamSize);
        for (std::size_t i = 0; i < streamSize; ++i)
            stream[i] = static_cast<plat::BYTE>(i % 251);
        ASSERT_TRUE(WriteMetaBufferRecord(metaMemory_, xml, stream, kind));
    }
    // Overwrites header word `index` as 8 little-endian bytes; for example, index 2 covers bytes
    // 16 to 23. The case names below take word 0 as the XML offset, word 2 as the stream offset
    // and word 3 as the stream size.
    void PutWord(std::size_t index, std::uint64_t value) {
        for (std::size_t i = 0; i < 8; ++i)
            metaMemory_[8 * index + i] = static_cast<plat::BYTE>(value >> (8 * i));
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    PipelineLog log_;
    int live_ = 0;
    std::vector<plat::BYTE> metaMemory_;
    std::vector<plat::BYTE> rasterMemory_ = std::vector<plat::BYTE>(16);
    // Held in optional so the constructor can emplace it after CoInitializeEx and the destructor
    // can reset it before CoUninitialize.
    std::optional<FakeService> service_;
    plat::DWORD cookie_ = 0;
    plat::ComPtr<IZRNModule> module_;
    plat::ComPtr<FakeVBuffer> raster_;
    plat::ComPtr<FakePayload> payload_;
    plat::ComPtr<FakeCancelStatus> cancel_;
};

// Neither refusal reaches the service or the buffer factory, yet the cancel status is taken on the
// first call and held only once across both. A count of 2 means the fixture's reference plus the
// module's.
TEST_F(PipelineTest, ConfigureRefusesAPrecursorOrNoSettingsButTakesTheCancelStatusFirst) {
    OpenAndLock();
    plat::ComPtr<FakeCancelStatus> precursor(new FakeCancelStatus(log_));
    EXPECT_EQ(Configure(precursor.get()), plat::E_INVALIDARG);
    EXPECT_EQ(Configure(nullptr, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"Source module with a Precursor is not a valid configuration",
                                           u"No configuration information provided"}));
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(ReferenceCount(cancel_.get()), 2u);  // held since the first call, once

    // The cancel status it took is asked by Produce, which reads without a metadata buffer.
    cancel_->cancelled = true;
    // With no metadata buffer, Read names "None" for the metadata. A cancelled status then sends
    // control 0x0B, sets session level 6 on the payload and returns E_ABORT.
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), plat::E_ABORT);
    EXPECT_EQ(service_->calls, (Calls{"Read raster.test None 3", "Control 0x0000000B (null)"}));
    EXPECT_EQ(log_.calls, (Calls{"payload.GetVBuffer", "raster.GetName", "cancel.IsCancelled",
                                 "payload.SetSessionLevel 6"}));

    // A null cancel status lets the held one go.
    EXPECT_EQ(module_->Configure(nullptr, precursor.get(), nullptr, nullptr, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(ReferenceCount(cancel_.get()), 1u);
}

// The service's answer 170 to ZRNHAL_CC_SET_CURRENT becomes Configure's result and is logged, but
// the metadata buffer is made anyway. A later Configure with other settings makes none, so two
// buffer fakes are alive.
TEST_F(PipelineTest, ConfigureSendsTheSettingsAndMakesTheMetadataBufferOnceWhateverTheServiceAnswers) {
    OpenAndLock();
    service_->controlAnswers[ZRNHAL_CC_SET_CURRENT] = 170;
    EXPECT_EQ(Configure(), 170);
    EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{u"Failed setting current HAL Configuration"});
    EXPECT_EQ(service_->calls, Calls{"Control 0x00000008 <Settings/>"});
    EXPECT_EQ(log_.calls, (Calls{"class.CreateInstance", "meta.Create 2097152 Meta"}));
    service_->controlAnswers.clear();
    Forget();
    EXPECT_EQ(Configure(nullptr, u"<Other/>"), plat::S_OK);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(live_, 2);  // the raster buffer and the one metadata buffer
}

// A failure either at the factory or at Create returns E_OUTOFMEMORY and leaves no meta fake alive
// (live_ stays 1). Once the failures are cleared, the next Configure creates the buffer afresh.
TEST_F(PipelineTest, AFailedMetadataBufferIsForgottenAndMadeByTheNextConfigure) {
    OpenAndLock();
    struct Case {
        const char* failing;
        Calls calls;
        std::vector<std::u16string> lines;
    };
    const Case kCases[] = {
        {"CreateInstance",
         {"class.CreateInstance"},
         {u"Problem creating Meta Data Buffer", u"Problem allocating buffer"}},
        {"Create", {"class.CreateInstance", "meta.Create 2097152 Meta"}, {u"Problem allocating buffer"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.failing);
        Forget();
        log_.failures = {{c.failing, plat::E_OUTOFMEMORY}};
        EXPECT_EQ(Configure(), plat::E_OUTOFMEMORY);
        EXPECT_EQ(log_.calls, c.calls);
        EXPECT_EQ(logger_.texts(), c.lines);
        EXPECT_EQ(live_, 1);  // only the raster buffer
    }
    log_.failures.clear();
    Forget();
    EXPECT_EQ(Configure(), plat::S_OK);
    EXPECT_EQ(log_.calls, (Calls{"class.CreateInstance", "meta.Create 2097152 Meta"}));
}

// Produce returns Read's answer (12 here) and hands the XML and stream to the payload according to
// the kind. Kind 0 goes to the front, 1 to the back, 2 is split in halves and 3 gives no stream
// call. An empty stream gives no stream call either. With kind 2 and 1001 bytes, the front gets
// bytes 0 to 499, ending at 248, and the back gets bytes 500 to 999, from 249 to 246. Byte 1000
// goes nowhere. With kind 2 and 1 byte, both halves are 0 bytes long.
TEST_F(PipelineTest, ProduceReadsTheSheetAndHandsTheRecordToThePayloadBySideKind) {
    Configured();
    struct Case {
        std::uint64_t kind;
        std::size_t size;
        Calls streams;
    };
    // Bytes are i % 251: byte 499 is 248, byte 500 is 249, byte 999 is 246, byte 1000 is 247.
    const Case kCases[] = {
        {0, 1001, {"payload.SetFrontStreamData 1001 0 247"}},
        {1, 1001, {"payload.SetBackStreamData 1001 0 247"}},
        {2, 1001, {"payload.SetFrontStreamData 500 0 248", "payload.SetBackStreamData 500 249 246"}},
        {2, 1, {"payload.SetFrontStreamData 0", "payload.SetBackStreamData 0"}},
        {3, 1001, {}},
        {0, 0, {}},
        {1, 0, {}},
        {2, 0, {}},
        {3, 0, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size);
        Record(u"<Operation><Result/></Operation>", c.size, c.kind);
        Forget();
        service_->readAnswer = 12;
        EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), 12);
        Calls expected{"payload.GetVBuffer", "meta.GetName",
                       "raster.GetName",     "meta.GetSize",
                       "meta.Map 0 2097152", "payload.SetMetaDataXML <Operation><Result/></Operation>"};
        expected.insert(expected.end(), c.streams.begin(), c.streams.end());
        // The view is unmapped before the cancel status is asked, in every case.
        expected.insert(expected.end(), {"meta.Unmap", "cancel.IsCancelled"});
        EXPECT_EQ(log_.calls, expected);
        EXPECT_EQ(service_->calls, Calls{"Read raster.test meta.test 3"});
        EXPECT_TRUE(logger_.texts().empty());
    }
}

// Without the lock the service is never asked, and the answer is ZRNHAL_E_SCANNER_NOT_LOCKED, yet
// the record is still copied. With payload_->unit set, the log shows a second GetVBuffer and a
// SetVBuffer of the same buffer before the metadata.
TEST_F(PipelineTest, ProduceWithoutLockStillCopiesTheRecordAndReattachesWithTheOptionalInterface) {
    Configured();
    plat::ComPtr<plat::IZRNHAL> hal;
    module_.as(hal);
    plat::LONG status = 0;
    ASSERT_EQ(hal->UnlockScanner(&status), plat::S_OK);
    Record(u"<Operation/>", 0, 0);
    payload_->unit = true;
    Forget();
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), ZRNHAL_E_SCANNER_NOT_LOCKED);
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(log_.calls, (Calls{"payload.GetVBuffer", "meta.GetName", "raster.GetName", "payload.GetVBuffer",
                                 "payload.SetVBuffer same", "meta.GetSize", "meta.Map 0 2097152",
                                 "payload.SetMetaDataXML <Operation/>", "meta.Unmap", "cancel.IsCancelled"}));
}

// A null payload, an object that is not IRasterBlocks (the cancel fake) and a payload with a null
// buffer are all refused before the service. No reference is kept on the rejected payload.
TEST_F(PipelineTest, ProduceRefusesAPayloadWithoutBlocksOrBuffer) {
    Configured();
    EXPECT_EQ(module_->Produce(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(module_->Produce(cancel_.get()), plat::E_INVALIDARG);
    plat::ComPtr<FakePayload> empty(new FakePayload(log_, nullptr));
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(empty.get())), plat::E_INVALIDARG);
    EXPECT_EQ(logger_.texts(),
              (std::vector<std::u16string>{u"The Payload is invalid", u"The Payload is invalid",
                                           u"The Payload contains an invalid virtual buffer"}));
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_EQ(ReferenceCount(empty.get()), 1u);
}

// Without a descriptor the buffer is neither sized nor mapped, one line is logged and the result
// is the fake's Read answer, here S_OK.
TEST_F(PipelineTest, ProduceWithoutADescriptorSkipsTheMetadataAndKeepsTheReadsAnswer) {
    Configured();
    Record(u"<Operation/>", 10, 0);
    payload_->descriptor = false;
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), plat::S_OK);
    EXPECT_EQ(log_.calls,
              (Calls{"payload.GetVBuffer", "meta.GetName", "raster.GetName", "cancel.IsCancelled"}));
    EXPECT_EQ(logger_.texts(),
              std::vector<std::u16string>{u"Produce found no descriptor on the payload for the metadata"});
}

// The cancel check comes after the read. On cancel the job is cancelled with control 0x0B, and
// session level 6 is the last framework call.
TEST_F(PipelineTest, ACancelledPipelineCancelsTheJobAndAborts) {
    Configured();
    Record(u"<Operation/>", 0, 0);
    cancel_->cancelled = true;
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), plat::E_ABORT);
    EXPECT_EQ(service_->calls, (Calls{"Read raster.test meta.test 3", "Control 0x0000000B (null)"}));
    ASSERT_GE(log_.calls.size(), 2u);
    EXPECT_EQ(log_.calls.back(), "payload.SetSessionLevel 6");
}

// Kind 2 with 100 bytes, unit set and cancel set make Produce reach every call named below. Each
// is failed in turn with one HRESULT, which must come back unchanged, with the reference counts
// back at their starting values.
TEST_F(PipelineTest, TheFirstFailingFrameworkCallEndsProduceWithEveryReferenceGivenBack) {
    Configured();
    Record(u"<Operation/>", 100, 2);
    payload_->unit = true;
    cancel_->cancelled = true;
    const plat::ULONG payloadRefs = ReferenceCount(payload_.get());
    const plat::ULONG rasterRefs = ReferenceCount(raster_.get());
    const plat::ULONG cancelRefs = ReferenceCount(cancel_.get());
    for (const char* failing :
         {"GetVBuffer", "GetName", "SetVBuffer", "GetSize", "Map", "SetMetaDataXML", "SetFrontStreamData",
          "SetBackStreamData", "Unmap", "IsCancelled", "SetSessionLevel"}) {
        SCOPED_TRACE(failing);
        Forget();
        log_.failures = {{failing, plat::hresultOf(0x80041234)}};
        EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), plat::hresultOf(0x80041234));
        // The failing call is the last one made, but for the unmapping of a view it mapped.
        std::vector<std::string> made = log_.calls;
        // A trailing Unmap is cleanup, not the failing call, unless Unmap itself is the one
        // failed.
        if (!made.empty() && made.back() == "meta.Unmap" && std::string(failing) != "Unmap") made.pop_back();
        ASSERT_FALSE(made.empty());
        // Compares the method name after the dot, cut to the failing name's length, because
        // records carry arguments. For example, "meta.Map 0 2097152" yields "Map".
        EXPECT_EQ(made.back().substr(made.back().find('.') + 1, std::strlen(failing)), failing);
        EXPECT_EQ(ReferenceCount(payload_.get()), payloadRefs);
        EXPECT_EQ(ReferenceCount(raster_.get()), rasterRefs);
        EXPECT_EQ(ReferenceCount(cancel_.get()), cancelRefs);
        // A view mapped is unmapped whatever failed after it.
        const bool mapped =
            std::find(log_.calls.begin(), log_.calls.end(), "meta.Map 0 2097152") != log_.calls.end();
        const bool unmapped =
            std::find(log_.calls.begin(), log_.calls.end(), "meta.Unmap") != log_.calls.end();
        // A failed Map is recorded but maps no view, so it must leave no Unmap.
        EXPECT_EQ(mapped && std::string(failing) != "Map", unmapped);
    }
    EXPECT_EQ(live_, 2);
}

// Each corruption is written over a valid 16-byte record. Produce must then log one line and copy
// nothing, yet still unmap and ask the cancel status, and return Read's answer 12. For example,
// offset kMetaSize - 10 with size 11 ends one byte past the view, and offset 64 plus ~0 - 10 wraps
// past zero.
TEST_F(PipelineTest, AnInvalidRecordCopiesNothingAndLeavesTheResult) {
    Configured();
    struct Case {
        const char* what;
        std::vector<std::pair<std::size_t, std::uint64_t>> words;  // header words written over a valid record
        bool noTerminator = false;
    };
    const Case kCases[] = {
        {"XML offset past the view", {{0, kMetaSize}}},
        {"XML offset far past the view", {{0, ~0ull}}},
        {"stream offset past the view", {{2, kMetaSize + 1}}},
        {"stream reaching past the view", {{2, kMetaSize - 10}, {3, 11}}},
        {"stream offset + size overflowing", {{2, 64}, {3, ~0ull - 10}}},
        {"huge stream size", {{2, 0}, {3, 0x80000000ull}}},
        {"no terminator", {}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Record(u"<Operation/>", 16, 0);
        for (const auto& [index, value] : c.words)
            PutWord(index, value);
        // Nonzero bytes from offset 40 to the end leave the XML with no terminator inside the
        // view.
        if (c.noTerminator) std::fill(metaMemory_.begin() + 40, metaMemory_.end(), 0x41);
        Forget();
        service_->readAnswer = 12;
        EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), 12);
        EXPECT_EQ(log_.calls, (Calls{"payload.GetVBuffer", "meta.GetName", "raster.GetName", "meta.GetSize",
                                     "meta.Map 0 2097152", "meta.Unmap", "cancel.IsCancelled"}));
        EXPECT_EQ(logger_.texts(), std::vector<std::u16string>{u"Produce found an invalid metadata record"});
    }
    // An all-zero buffer is an empty document and no stream.
    std::fill(metaMemory_.begin(), metaMemory_.end(), 0);
    Forget();
    EXPECT_EQ(module_->Produce(static_cast<IRasterBlocks*>(payload_.get())), 12);
    // Entry 5 is SetMetaDataXML with empty text, followed directly by Unmap, so no stream call is
    // made.
    EXPECT_EQ(log_.calls[5], "payload.SetMetaDataXML");
    EXPECT_EQ(log_.calls[6], "meta.Unmap");
}

}  // namespace
