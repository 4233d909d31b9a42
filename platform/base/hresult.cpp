/*
 * Maps HRESULT codes to a symbolic name and to a message sentence, each through its own static
 * table of the codes declared in the header. hresultName hands its table to detail::nameOf for the
 * lookup. hresultMessage scans its own rows and formats any code it lacks as eight hex digits. The
 * two tables are independent, so a code added to only one has a name without a sentence, or the
 * reverse.
 */
#include "platform/base/hresult.h"

#include "platform/base/code_names.h"
#include "platform/base/format.h"

namespace plat {

std::string_view hresultName(HRESULT hr) {
    // constexpr and static, so the table is built at compile time and shared by all threads
    // without locking.
    static constexpr detail::CodeName<HRESULT> kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_ABORT, "E_ABORT"},
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_HANDLE, "E_HANDLE"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
        {CO_E_CLASSSTRING, "CO_E_CLASSSTRING"},
        {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
        {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
        {MK_E_SYNTAX, "MK_E_SYNTAX"},
        {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE"},
        {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
        {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"},
        {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED"},
        {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
        {CO_E_OBJNOTREG, "CO_E_OBJNOTREG"},
        {CO_E_OBJISREG, "CO_E_OBJISREG"},
        {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
        {RPC_E_TOO_LATE, "RPC_E_TOO_LATE"},
        {RPC_E_TIMEOUT, "RPC_E_TIMEOUT"},
    };
    return detail::nameOf<HRESULT>(kNames, hr);
}

std::u16string hresultMessage(HRESULT hr) {
    // Views into string literals, so the rows can be constexpr and a text is copied only when
    // returned.
    struct Row {
        HRESULT code;
        std::u16string_view text;
    };
    static constexpr Row kTexts[] = {
        {S_OK, u"The operation completed."},
        {S_FALSE, u"The operation completed with a negative answer."},
        {E_NOTIMPL, u"The operation is not implemented."},
        {E_NOINTERFACE, u"The object does not offer the requested interface."},
        {E_POINTER, u"A pointer argument is not valid."},
        {E_ABORT, u"The operation was aborted."},
        {E_FAIL, u"The operation failed."},
        {E_UNEXPECTED, u"An unexpected failure occurred."},
        {E_ACCESSDENIED, u"Access was refused."},
        {E_HANDLE, u"The handle is not valid."},
        {E_OUTOFMEMORY, u"There was not enough memory to complete the operation."},
        {E_INVALIDARG, u"An argument is not valid."},
        {CLASS_E_NOAGGREGATION, u"The class cannot be part of an aggregate."},
        {REGDB_E_CLASSNOTREG, u"The class is not registered."},
        {CLASS_E_CLASSNOTAVAILABLE, u"The module does not provide the class."},
        {CO_E_NOTINITIALIZED, u"The component runtime is not initialised on this thread."},
        {CO_E_CLASSSTRING, u"The class string is not valid."},
        {CO_E_DLLNOTFOUND, u"The module of the class could not be found."},
        {CO_E_ERRORINDLL, u"The module of the class could not be loaded."},
        {MK_E_SYNTAX, u"The object name is not valid."},
        {RPC_E_CHANGED_MODE, u"The thread's apartment mode cannot be changed."},
        {CO_E_SERVER_EXEC_FAILURE, u"The server process could not be started."},
        {DISP_E_BADVARTYPE, u"The variant type is not valid."},
        {DISP_E_ARRAYISLOCKED, u"The array is locked."},
        {DISP_E_BADINDEX, u"The index is out of range."},
        {CO_E_OBJNOTREG, u"The object is not registered."},
        {CO_E_OBJISREG, u"The object is already registered."},
        {RPC_E_DISCONNECTED, u"The object has disconnected from its clients."},
        {RPC_E_TOO_LATE, u"The call came too late to change the setting."},
        {RPC_E_TIMEOUT, u"The call was not answered within its time limit."},
    };
    // A linear scan of the thirty rows; the first matching row wins.
    for (const Row& row : kTexts)
        if (row.code == hr) return std::u16string(row.text);
    // The DWORD cast passes the code as an unsigned 32-bit value, which %08X prints as its bit
    // pattern padded to eight digits: a code of 2 gives "Unknown error 0x00000002", and
    // hresultOf(0x8004ABCD) gives "Unknown error 0x8004ABCD".
    return FormatW(u"Unknown error 0x%08X", static_cast<DWORD>(hr));
}

}  // namespace plat
