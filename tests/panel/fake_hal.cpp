/*
 * Implements the scripted HAL double. Control records each call, keeps the inputs sent with code 8
 * apart, and then answers from `answers` or with S_OK and no text. The lock calls record their
 * arguments and return the results the test has set. FakeHal's QueryInterface hands out the same
 * object for three interface IDs and counts a reference. NotAHal refuses the HAL ID, so a test can
 * pass an object that is not a HAL.
 */
#include "tests/panel/fake_hal.h"

namespace kdx::testing {

std::vector<LONG> FakeHal::codes() const {
    std::vector<LONG> out;
    for (const Call& c : calls)
        out.push_back(c.code);
    return out;
}

HRESULT FakeHal::QueryInterface(const plat::IID& iid, void** object) {
    if (!object) return plat::E_POINTER;
    if (iid == plat::IID_IUnknown || iid == plat::IID_IDispatch || iid == plat::IID_IZRNHAL) {
        *object = static_cast<plat::IZRNHAL*>(this);
        AddRef();
        return plat::S_OK;
    }
    *object = nullptr;
    return plat::E_NOINTERFACE;
}

HRESULT FakeHal::LockScanner(LONG lPID, LONG* lpStatus, DWORD dwTimeout) {
    lockPids.push_back(lPID);
    lockTimeouts.push_back(dwTimeout);
    if (lpStatus) *lpStatus = 0;
    return lockResult;
}

HRESULT FakeHal::UnlockScanner(LONG* lpStatus) {
    ++unlocks;
    if (lpStatus) *lpStatus = 0;
    return unlockResult;
}

HRESULT FakeHal::Control(LONG lCC, BSTR strXMLIn, BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                         plat::VARIANT* pvBufOut) {
    // The call is recorded before the output pointers are checked, so a call with a null output
    // still shows in `calls` and `sentDocuments`; `ulVal` is read only when the input VARIANT is
    // set.
    Call call{lCC, std::u16string(plat::bstrView(strXMLIn)), strXMLIn != nullptr,
              pvBufIn ? pvBufIn->vt : plat::VT_EMPTY,
              pvBufIn && pvBufIn->vt != plat::VT_EMPTY ? pvBufIn->ulVal : 0};
    calls.push_back(call);
    if (lCC == 8) sentDocuments.push_back(call.text);
    if (!pstrXMLOut || !pvBufOut) return plat::E_POINTER;
    const auto it = answers.find(lCC);
    if (it == answers.end()) return plat::S_OK;
    if (!it->second.text.empty()) *pstrXMLOut = plat::SysAllocString(it->second.text.c_str());
    return it->second.result;
}

HRESULT NotAHal::QueryInterface(const plat::IID& iid, void** object) {
    if (!object) return plat::E_POINTER;
    if (iid == plat::IID_IUnknown || iid == plat::IID_IDispatch) {
        *object = static_cast<plat::IDispatch*>(this);
        return plat::S_OK;
    }
    *object = nullptr;
    return plat::E_NOINTERFACE;
}

}  // namespace kdx::testing
