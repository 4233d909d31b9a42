#pragma once
#include <map>
#include <string>
#include <vector>
#include "hal/contract/izrnhal.h"
#include "platform/com/com_object.h"
#include "platform/com/guid.h"

namespace kdx::testing {

// A service class that a test serves from its own process for the local-server context, as KDXHJ would
// serve ZRNHALKDX_n: it records every call it gets and answers as the test says. One per test.
class FakeService final {
  public:
    // Registered for the local-server context of `clsid` until destroyed; the calling thread needs an
    // apartment.
    explicit FakeService(const plat::CLSID& clsid);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // Each call as one line: "Control 0x0000000E <text>", "Control 0x00000023 (null) VT_UI4 <pid>",
    // "LockScanner <pid> <timeout>", "UnlockScanner", "Read <raster> <meta> <boundary>".
    std::vector<std::string> calls;
    std::map<plat::LONG, plat::HRESULT> controlAnswers;   // by the whole control word; S_OK otherwise
    std::map<plat::LONG, std::u16string> controlOutputs;  // texts put into *pstrXMLOut
    plat::HRESULT lockAnswer = plat::S_OK;
    plat::HRESULT unlockAnswer = plat::S_OK;
    plat::HRESULT readAnswer = plat::S_OK;
    int created = 0;
    int live = 0;

  private:
    plat::DWORD cookie_ = 0;
};

}  // namespace kdx::testing
