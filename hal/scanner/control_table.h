#pragma once
#include "platform/base/types.h"

// The client control codes that map to one driver command word, as one table: what each passes to the
// driver, what it takes from the client's VARIANTs and how it reports. Codes with a body of their own
// (connect, disconnect, buffers, button thread, process id) and the codes that do nothing have no row.

// What the driver's input text is.
enum class ControlTextIn { None, XmlIn };
// Whether the client's output string is handed to the driver.
enum class ControlTextOut { None, Out };
// The input scalar or bytes taken from `pvBufIn`.
enum class ControlDataIn {
    None,
    Dword,          // the 4-byte data part; the VARIANT must be VT_UI4, else E_FAIL
    DwordWhenUi4,   // the 4-byte data part when the VARIANT is VT_UI4, else no input
    Int64,          // the 8-byte data part; the VARIANT must be VT_I8, else E_FAIL
    ByteArray,      // a one-dimensional byte array from 0, else E_FAIL
    FirmwareImage,  // the same array, else E_INVALIDARG
};
// The output scalar written into the data part of `pvBufOut`, its type kept.
enum class ControlDataOut {
    None,
    Dword,         // a type with plain data in its data part (VT_EMPTY or a scalar), else E_INVALIDARG
    DwordI4OrUi4,  // the VARIANT must be VT_I4 or VT_UI4, else E_INVALIDARG
};
// What the success line shows after the code's log name.
enum class ControlSuccessLog { Bare, TextOut, DwordOut, TextIn };

// What sets a code apart from a plain driver command on this object's connection; a row names the ones it
// has.
enum class ControlFlag : plat::DWORD {
    None = 0,
    NoHandle = 1u << 0,         // the driver is called without this object's device handle
    BusyOnInUse = 1u << 1,      // the driver's 0x8008 answers ZRNHAL_RESULT_BUSY instead of 12
    ResultOnFailure = 1u << 2,  // on failure the driver's result document goes to the client
    NeedsConnection = 1u << 3,  // not connected: value 0 and E_FAIL before the driver is called
    NeedsPageName = 1u << 4,    // a null or empty input text is refused with E_INVALIDARG
    UpdatesCounters = 1u << 5,  // a success updates the counters
};

constexpr ControlFlag operator|(ControlFlag a, ControlFlag b) {
    return static_cast<ControlFlag>(static_cast<plat::DWORD>(a) | static_cast<plat::DWORD>(b));
}

struct ControlCodeRow {
    plat::BYTE cc;
    const char16_t* name;
    const char16_t* logName;
    plat::DWORD word;
    ControlTextIn textIn;
    ControlTextOut textOut;
    ControlDataIn dataIn;
    ControlDataOut dataOut;
    ControlSuccessLog successLog;
    ControlFlag flags;

    constexpr bool Has(ControlFlag flag) const {
        return (static_cast<plat::DWORD>(flags) & static_cast<plat::DWORD>(flag)) != 0;
    }
};

// The row of control code `cc`, or null when the code has a body of its own or does nothing.
const ControlCodeRow* FindControlCode(plat::BYTE cc);
