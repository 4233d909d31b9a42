/*
 * Supplies the device objects the API tests use. CreateDriverObject records the path and returns a
 * StubDriver, whose methods count opens, closes and destructions in one shared StubBehaviour. Its
 * control and read calls go to that behaviour's callbacks when they are set, and otherwise succeed
 * with zero. ResetStub replaces the whole behaviour, so tests call it first to get zeroed counters
 * and no callbacks.
 */
#include "tests/lld/api/stub_driver.h"

#include <memory>
#include "lld/protocol/rudizor_error_text.h"

namespace {

std::unique_ptr<StubBehaviour>& current() {
    // Made on first use; ResetStub replaces the object this pointer owns, so a reference from
    // Stub() kept across a reset no longer points at the current behaviour.
    static auto behaviour = std::make_unique<StubBehaviour>();
    return behaviour;
}

class StubDriver final : public LLDDeviceObject {
  public:
    ~StubDriver() override { ++Stub().destroyed; }
    DWORD OpenScanner() override {
        ++Stub().opened;
        return Stub().openResult;
    }
    DWORD CloseScanner() override {
        ++Stub().closed;
        return 0;
    }
    DWORD DoControlCode(DWORD word, const char16_t* strIn, BSTR* pstrOut, void*, std::size_t, void*,
                        std::size_t*) override {
        return Stub().control ? Stub().control(word, strIn, pstrOut) : 0;
    }
    DWORD Read(BYTE*, std::size_t*, BSTR* pstrMetaOut, DWORD* pdwBoundary) override {
        return Stub().read ? Stub().read(pstrMetaOut, pdwBoundary) : 0;
    }
    std::u16string GetLastErrorString(DWORD code) override {
        // Device texts come from the protocol's error table, so results built with an object carry
        // those texts.
        return std::u16string(RudizorErrorText(static_cast<int>(code)));
    }
};

}  // namespace

StubBehaviour& Stub() {
    return *current();
}
void ResetStub() {
    current() = std::make_unique<StubBehaviour>();
}

std::unique_ptr<LLDDeviceObject> CreateDriverObject(std::u16string_view devicePath) {
    Stub().lastPath = devicePath;
    return std::make_unique<StubDriver>();
}
