/*
 * Appends one timestamped line per call to the co-installer trace, tagging it with the process and
 * thread ids. CoInstallerLog formats a message and hands it to CoInstallerLogLine, which builds
 * the whole line before writing it once in UTF-8.
 */
#include "support/co_installer_log.h"

#include <ctime>
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"

void CoInstallerLogLine(const std::u16string& message) {
    std::tm local{};
    const std::time_t now = std::time(nullptr);
    const bool converted = ::localtime_r(&now, &local) != nullptr;
    // If local time cannot be converted, every date and time field prints as zero, year and month
    // included.
    if (!converted) local = std::tm{};
    const int year = converted ? local.tm_year + 1900 : 0;
    const int month = converted ? local.tm_mon + 1 : 0;
    const std::u16string line =
        FormatStringC(u"%d/%02d/%02d %02d:%02d:%02d:%03d ", year, month, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, 0) +
        FormatStringC(u"PID:%08X TID:%08X ", plat::GetCurrentProcessId(), plat::GetCurrentThreadId()) +
        message + u"\r\n";
    plat::writeFile(kCoInstallerLogPath, plat::toUtf8(line),
                    plat::WriteMode::Append);  // failures write nothing
}
