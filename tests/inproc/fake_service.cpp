/*
 * Serves FakeHal objects through a class factory registered for the local-server context. Each
 * object appends a line per call to the current FakeService and answers with that service's
 * configured results. The single pointer g_service ties them together, so only one FakeService can
 * be in place at a time. It is set before the factory is registered and cleared only after
 * revocation.
 */
#include "tests/inproc/fake_service.h"

#include <cstdio>
#include "platform/base/utf.h"
#include "platform/com/class_factory.h"
#include "platform/com/class_objects.h"

namespace kdx::testing {
namespace {

FakeService* g_service = nullptr;  // the test's; set and cleared on the test's thread

std::string Text(plat::BSTR text) {
    return text ? plat::toUtf8(plat::bstrView(text)) : "(null)";
}

std::string Hex(plat::LONG value) {
    // Eleven chars hold "0x", eight hex digits and the terminator. A negative value prints as its
    // 32-bit pattern, so -1 gives 0xFFFFFFFF.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

class FakeHal final : public plat::Object<plat::IZRNHAL> {
  public:
    FakeHal() {
        // created counts every object ever made, and live counts those not yet destroyed.
        ++g_service->created;
        ++g_service->live;
    }
    ~FakeHal() override { --g_service->live; }

    plat::HRESULT LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override {
        g_service->calls.push_back("LockScanner " + std::to_string(lPID) + " " + std::to_string(dwTimeout));
        *lpStatus = 0;
        return g_service->lockAnswer;
    }
    plat::HRESULT UnlockScanner(plat::LONG* lpStatus) override {
        g_service->calls.push_back("UnlockScanner");
        *lpStatus = 0;
        return g_service->unlockAnswer;
    }
    plat::HRESULT Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                          plat::VARIANT* pvBufOut) override {
        std::string call = "Control " + Hex(lCC) + " " + Text(strXMLIn);
        if (pvBufIn->vt == plat::VT_UI4) call += " VT_UI4 " + std::to_string(pvBufIn->ulVal);
        g_service->calls.push_back(call);
        // An output text is allocated only for codes the test configured; otherwise *pstrXMLOut is
        // left as passed.
        if (const auto output = g_service->controlOutputs.find(lCC);
            output != g_service->controlOutputs.end())
            *pstrXMLOut = plat::SysAllocString(output->second.c_str());
        (void)pvBufOut;
        const auto answer = g_service->controlAnswers.find(lCC);
        return answer == g_service->controlAnswers.end() ? plat::S_OK : answer->second;
    }
    plat::HRESULT Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                       plat::LONG lSessionBoundary) override {
        g_service->calls.push_back("Read " + Text(strMMRasterName) + " " + Text(strMMMetaData) + " " +
                                   std::to_string(lSessionBoundary));
        return g_service->readAnswer;
    }
};

}  // namespace

FakeService::FakeService(const plat::CLSID& clsid) {
    g_service = this;
    plat::IUnknown* factory = nullptr;
    plat::getClassFactory(&plat::createInstance<FakeHal>, plat::IID_IUnknown,
                          reinterpret_cast<void**>(&factory));
    plat::CoRegisterClassObject(clsid, factory, plat::CLSCTX_LOCAL_SERVER, plat::REGCLS_MULTIPLEUSE,
                                &cookie_);
    // Drops getClassFactory's reference; the registration keeps the factory until
    // CoRevokeClassObject.
    factory->Release();
}

FakeService::~FakeService() {
    plat::CoRevokeClassObject(cookie_);
    g_service = nullptr;
}

}  // namespace kdx::testing
