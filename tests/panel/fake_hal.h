#pragma once
#include <atomic>
#include <map>
#include <string>
#include <vector>
#include "hal/contract/izrnhal.h"
#include "support/suite_types.h"

namespace kdx::testing {

// A HAL that answers each control code as scripted and records every call: the codes with their input text
// and VARIANT, the documents sent with code 8, the lock and unlock calls.
class FakeHal final : public plat::IZRNHAL {
  public:
    struct Answer {
        HRESULT result = plat::S_OK;
        std::u16string text;  // handed out when not empty
    };
    struct Call {
        LONG code;
        std::u16string text;
        bool hasText;
        plat::VARTYPE vt;
        ULONG value;
    };

    // Codes without a script answer S_OK and no text.
    std::map<LONG, Answer> answers;
    HRESULT lockResult = plat::S_OK;
    HRESULT unlockResult = plat::S_OK;

    std::vector<Call> calls;
    std::vector<std::u16string> sentDocuments;  // code 8 inputs
    std::vector<LONG> lockPids;
    std::vector<DWORD> lockTimeouts;
    int unlocks = 0;

    // The codes in the order they came.
    std::vector<LONG> codes() const;

    HRESULT QueryInterface(const plat::IID& iid, void** object) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }  // lives on the test's stack
    ULONG refs() const { return refs_; }

    HRESULT LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) override;
    HRESULT UnlockScanner(LONG* lpStatus) override;
    HRESULT Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                    plat::VARIANT* pvBufOut) override;
    HRESULT Read(BSTR, BSTR, LONG) override { return plat::E_NOTIMPL; }

  private:
    std::atomic<ULONG> refs_{0};
};

// An object that answers IDispatch but not the HAL interface.
class NotAHal final : public plat::IDispatch {
  public:
    HRESULT QueryInterface(const plat::IID& iid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

}  // namespace kdx::testing
