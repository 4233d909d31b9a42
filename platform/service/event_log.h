#pragma once
#include <chrono>
#include <functional>
#include <string_view>
#include "platform/base/export.h"
#include "platform/base/types.h"

// The Application event log of the prefix: C:\Windows\Logs\Application.log, one UTF-8 line per entry:
//     <local time "YYYY-MM-DD hh:mm:ss.mmm"> <source> <Information|Warning|Error> <strings joined by a space>
// Line breaks in the strings ("\r\n", "\n" or "\r") are written as the two characters "\n", so an entry
// is always one line. Each entry is one write to the file opened for appending, so entries of several
// processes never mix; no link is followed on the way (see event_log.cpp). Each entry also goes to
// standard error, which is the journal of a service run by systemd. Category, event id, user and the raw
// data are accepted and not written: the line has no place for them.
namespace plat {

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;  // written as Information, as the platform shows it
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

using PSID = void*;

inline constexpr const char16_t* kApplicationLogPath = u"C:\\Windows\\Logs\\Application.log";

// Opens the log for the source `source` on this machine (`server` null or empty). Null with 87 for a
// null or empty source, 1722 for another machine. Any thread.
PLAT_API HANDLE RegisterEventSourceW(const char16_t* server, const char16_t* source);

// Writes one entry. FALSE with 6 for a handle that is not open, 87 for another type (audit entries have
// no log here) or a null string pointer, else the file's error (the entry has reached standard error and
// the hook even then). Any thread; a handle may be used by several threads at once.
PLAT_API BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                           WORD numStrings, DWORD dataSize, const char16_t** strings, void* rawData);

// Closes a handle of RegisterEventSourceW. FALSE with 6 when it is not open. Any thread.
PLAT_API BOOL DeregisterEventSource(HANDLE eventLog);

using EventLogHook = std::function<void(std::u16string_view line)>;

// Installs a hook that receives each entry's line (without its line end) as well (an empty function
// removes it) and returns the previous one. Any thread; the hook is called with an internal lock held,
// so it must not report an entry.
PLAT_API EventLogHook setEventLogHook(EventLogHook hook);

// Test seam: the clock the entries' time stamps are read from (an empty function restores the system
// clock). Any thread.
PLAT_API void setEventLogClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace plat
