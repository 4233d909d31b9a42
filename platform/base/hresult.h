#pragma once
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Every HRESULT the platform and the suite use, and the tests on them. Failure codes are written as their
// unsigned bit patterns. A new code is one constant here and one row in hresultName's and hresultMessage's
// tables.
namespace plat {

constexpr HRESULT hresultOf(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresultOf(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresultOf(0x80004002);
inline constexpr HRESULT E_POINTER = hresultOf(0x80004003);
inline constexpr HRESULT E_ABORT = hresultOf(0x80004004);
inline constexpr HRESULT E_FAIL = hresultOf(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresultOf(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hresultOf(0x80070005);
inline constexpr HRESULT E_HANDLE = hresultOf(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = hresultOf(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresultOf(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresultOf(0x80040110);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultOf(0x80040154);

// The component runtime's answers: activation, apartments, monikers, VARIANT and SAFEARRAY.
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresultOf(0x80040111);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresultOf(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = hresultOf(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresultOf(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = hresultOf(0x800401F9);
inline constexpr HRESULT MK_E_SYNTAX = hresultOf(0x800401E4);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresultOf(0x80010106);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hresultOf(0x80080005);
inline constexpr HRESULT DISP_E_BADVARTYPE = hresultOf(0x80020008);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = hresultOf(0x8002000D);
inline constexpr HRESULT DISP_E_BADINDEX = hresultOf(0x8002000B);
inline constexpr HRESULT CO_E_OBJNOTREG = hresultOf(0x800401FB);
inline constexpr HRESULT CO_E_OBJISREG = hresultOf(0x800401FC);
inline constexpr HRESULT RPC_E_DISCONNECTED = hresultOf(0x80010108);
inline constexpr HRESULT RPC_E_TOO_LATE = hresultOf(0x80010119);
inline constexpr HRESULT RPC_E_TIMEOUT = hresultOf(0x8001011F);

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// A Win32 error number as an HRESULT of the Win32 facility; 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 || static_cast<HRESULT>(error) < 0 ? static_cast<HRESULT>(error)
                                                         : hresultOf((error & 0xFFFF) | 0x80070000);
}

// The symbolic name of an HRESULT ("E_ACCESSDENIED"), or an empty view when it has none. For test output
// and diagnostics.
PLAT_API std::string_view hresultName(HRESULT hr);

// The message text of an HRESULT, as an error dialog or a log line shows it: our own sentence for each code
// of the table above, "Unknown error 0x%08X" for any other. Any thread.
PLAT_API std::u16string hresultMessage(HRESULT hr);

}  // namespace plat
