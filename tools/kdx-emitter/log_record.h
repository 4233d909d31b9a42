#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "platform/base/types.h"

// The diagnostics log file that kdx-emitter appends to and kdx-diag tails, and the form of its records.
//
// One record per line, UTF-8, seven fields separated by tabs:
//   <timestamp> TAB <application> TAB <process id> TAB <thread id> TAB <level> TAB <module.feature> TAB
//   <text>
// with the ids and the level in decimal. The text is kept whole: each line break inside it is followed
// by a tab in the file, so a line that starts with a tab continues the text of the record above (a
// record itself never starts with one). Tabs and line breaks inside the first six fields, which carry
// names and numbers, are written as spaces.
namespace kdx::diag {

inline constexpr const char16_t* kLogFolder = u"C:\\ProgramData\\Brantomel\\Diagnostics\\";
inline constexpr const char16_t* kLogFile = u"C:\\ProgramData\\Brantomel\\Diagnostics\\Diagnostics.log";

struct LogRecord {
    std::u16string timestamp;
    std::u16string application;
    plat::DWORD processId = 0;
    plat::DWORD threadId = 0;
    plat::DWORD level = 0;
    std::u16string feature;
    std::u16string text;
    bool operator==(const LogRecord&) const = default;
};

// The record's line, with its final '\n'. Null texts count as empty.
std::string FormatLogRecord(const char16_t* application, plat::DWORD level, plat::DWORD processId,
                            plat::DWORD threadId, const char16_t* timestamp, const char16_t* feature,
                            const char16_t* text);

// The records of a log file's contents; a line that is not a record is skipped, as is an unfinished last
// line (a record still being written).
std::vector<LogRecord> ParseLogRecords(std::string_view contents);

}  // namespace kdx::diag
