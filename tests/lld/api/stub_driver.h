#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include "lld/api/driver_object.h"

// The driver object the export tests open: what each call does is set by the test.
struct StubBehaviour {
    DWORD openResult = 0;
    std::function<DWORD(DWORD word, const char16_t* strIn, BSTR* pstrOut)> control;
    std::function<DWORD(BSTR* pstrMetaOut, DWORD* pdwBoundary)> read;
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<int> destroyed{0};
    std::u16string lastPath;
};

// The behaviour every stub object follows; reset by each test's fixture.
StubBehaviour& Stub();
void ResetStub();
