/*
 * Builds scanner objects over the fake driver with a capturing logger, and keeps a client's
 * IZRNHAL::Control arguments (input text, output string, input and output VARIANTs) as members, so
 * a test sets them, calls Control once and then reads them back. Make connects a scanner with code
 * 14 and then calls Forget, so each test sees only its own driver calls and log lines. Texts drops
 * the call's trace lines, and OutText shows a null output string as "(null)". BufferObjectsFixture
 * adds a temporary prefix with the buffer module registered and an apartment on the test's thread.
 */
#pragma once
// A scanner object on the fake driver with a client's arguments of IZRNHAL::Control kept between calls.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// Feature names under which the constructor sets log levels; they must match the scanner's own
// feature names, or its lines go uncaptured.
inline constexpr char16_t kScannerFeature[] = u"CZRNHALScannerBase Interface";
inline constexpr char16_t kScannerDataFeature[] = u"CZRNHALScannerBase Interface.Data";
// Device path handed to every scanner that Make builds.
inline constexpr char16_t kScannerPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

// The client's byte array: type 0x2011 with `bytes` from lower bound `lower`, in `dims` dimensions.
inline void SetByteArray(plat::VARIANT& value, const std::vector<plat::BYTE>& bytes, plat::LONG lower = 0,
                         plat::UINT dims = 1) {
    // Frees whatever the value held first, so setting a kept VARIANT again frees its old array or
    // string.
    plat::VariantClear(&value);
    // The second bound is read only when dims is 2; it adds one element of lower bound 0, so a
    // two-dimensional array holds the same bytes.
    const plat::SAFEARRAYBOUND bounds[2] = {{static_cast<plat::ULONG>(bytes.size()), lower}, {1, 0}};
    plat::SAFEARRAY* array = plat::SafeArrayCreate(plat::VT_UI1, dims, bounds);
    void* data = nullptr;
    plat::SafeArrayAccessData(array, &data);
    // memcpy is skipped for an empty vector, whose data() may be null.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    plat::SafeArrayUnaccessData(array);
    value.vt = plat::VT_ARRAY | plat::VT_UI1;
    value.parray = array;
}

// Writes only the four bytes of ulVal; passing another vt labels those bits as that type, which is
// how tests build wrong-typed values that hold kValue.
inline void SetUi4(plat::VARIANT& value, plat::DWORD number, plat::VARTYPE vt = plat::VT_UI4) {
    plat::VariantClear(&value);
    value.vt = vt;
    value.ulVal = number;
}

class ControlFixture : public ::testing::Test {
  protected:
    ControlFixture() {
        // Errors, warnings and information for the interface feature, information for its Data
        // feature; these are the levels the expected lines are logged at.
        logger_.setLevel(kScannerFeature, LOG_ERROR | LOG_WARNING | LOG_INFORMATION);
        logger_.setLevel(kScannerDataFeature, LOG_INFORMATION);
    }
    // Frees the kept client arguments, including any array or string a call left in them.
    ~ControlFixture() override {
        plat::VariantClear(&in_);
        plat::VariantClear(&out_);
        plat::SysFreeString(text_);
    }

    // Without a driver the scanner gets empty DriverExports and is never connected; otherwise code
    // 14 runs with throwaway arguments and must answer S_OK.
    template <class Scanner = CZRNHALScanner>
    std::unique_ptr<Scanner> Make(bool withDriver = true, bool connected = true,
                                  IHALScannerParent* parent = nullptr) {
        auto scanner = std::make_unique<Scanner>(
            parent, kScannerPath, withDriver ? driver_.exports() : DriverExports{}, u"KDXJ.dll", u"", false);
        if (withDriver && connected) {
            plat::VARIANT in{}, out{};
            plat::BSTR text = nullptr;
            EXPECT_EQ(scanner->raw_Control(14, nullptr, &text, &in, &out), plat::S_OK);
        }
        // Clears the connect call and its log lines, so a test's counts and expected lines start
        // at its own Control call.
        Forget();
        return scanner;
    }
    // One call with the kept arguments.
    plat::HRESULT Control(IZRNHALScannerBase& scanner, plat::LONG lCC, const char16_t* xmlIn = nullptr) {
        // A null xmlIn passes a null BSTR, which the no-text cases rely on.
        const plat::Bstr in = xmlIn ? plat::Bstr(xmlIn) : plat::Bstr();
        return scanner.raw_Control(lCC, in.get(), &text_, &in_, &out_);
    }
    // The lines without the call's own trace.
    std::vector<std::u16string> Texts() {
        // Keeps every captured line except raw_Control's entry trace, its lCC line and its hr
        // line.
        std::vector<std::u16string> out;
        for (const std::u16string& t : logger_.texts())
            if (!t.starts_with(u"CZRNHALScannerBase::raw_Control") && !t.starts_with(u"lCC = ") &&
                !t.starts_with(u"hr = "))
                out.push_back(t);
        return out;
    }
    void Forget() {
        driver_.calls.clear();
        logger_.clear();
    }
    std::u16string OutText() const { return text_ ? std::u16string(plat::bstrView(text_)) : u"(null)"; }
    void SetOutText(const char16_t* text) {
        plat::SysFreeString(text_);
        // The previous string is freed first; a null text leaves the output string null.
        text_ = text ? plat::SysAllocString(text) : nullptr;
    }

    CapturingLogger logger_;
    FakeDriverExports driver_;
    plat::VARIANT in_{};
    plat::VARIANT out_{};
    plat::BSTR text_ = nullptr;
};

// The same in a fresh prefix with ZRNMemBuffers.dll registered and an apartment on the test's thread.
class BufferObjectsFixture : public ControlFixture {
  protected:
    // Runs after prefix_ and apartment_ are constructed, so the module is registered inside the
    // temporary prefix; a nonzero exit code fails the test and shows the tool's error output.
    BufferObjectsFixture() {
        const ToolRun run = kdxRegsvr({MEM_BUFFERS_MODULE});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    // Runs before apartment_ and prefix_ are destroyed, so unused libraries are unloaded while the
    // apartment still exists.
    ~BufferObjectsFixture() override { plat::CoFreeUnusedLibraries(); }

    TempPrefix prefix_;
    ApartmentScope apartment_;
};

}  // namespace kdx::testing
