#pragma once
#include <string>
#include "support/string_helpers.h"

// The plain-text trace of the service and process helpers: C:\Log\CoInstaller.log in the prefix. Each
// line is "%d/%02d/%02d %02d:%02d:%02d:%03d " (local date and time; the millisecond field is always 0),
// "PID:%08X TID:%08X ", the message and "\r\n", in UTF-8. The folder is not created: without it nothing is
// written. The file is appended without following a link; one line is one write, so lines of several
// processes never mix. Any thread.

inline constexpr const char16_t* kCoInstallerLogPath = u"C:\\Log\\CoInstaller.log";

void CoInstallerLogLine(const std::u16string& message);

template <class... Args>
void CoInstallerLog(const char16_t* format, const Args&... args) {
    CoInstallerLogLine(FormatStringC(format, args...));
}
