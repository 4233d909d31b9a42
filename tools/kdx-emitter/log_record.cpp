/*
 * Writes and reads the diagnostics log's records. FormatLogRecord turns one emitted line into
 * tab-separated fields (timestamp, application, process id, thread id, level, feature and text)
 * ending in a newline, and ParseLogRecords turns such lines back into LogRecords. Fields before
 * the text have tabs and line breaks replaced by spaces, so the first six tabs of a line are
 * always separators. Each newline inside the text is followed by a tab, so continuation lines
 * start with a tab, and parsing appends them to the record before them.
 */
#include "tools/kdx-emitter/log_record.h"

#include <charconv>
#include "platform/base/utf.h"

namespace kdx::diag {
namespace {

// A null pointer becomes an empty field.
std::string field(const char16_t* value) {
    std::string out = plat::toUtf8(value ? std::u16string_view(value) : std::u16string_view());
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// "a\nb" becomes "a\n\tb". Tabs and carriage returns inside the text are kept, since parsing takes
// everything after the sixth tab as text.
std::string text(const char16_t* value) {
    const std::string raw = plat::toUtf8(value ? std::u16string_view(value) : std::u16string_view());
    std::string out;
    out.reserve(raw.size() + 1);
    for (char c : raw) {
        out += c;
        if (c == '\n') out += '\t';
    }
    return out;
}

bool number(std::string_view s, plat::DWORD& value) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // An empty string is refused explicitly, and from_chars must consume every character, so a
    // sign or stray character fails.
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Splits off the next tab-separated field of `rest`.
std::string_view next(std::string_view& rest, bool& ok) {
    const std::size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) {
        ok = false;
        return {};
    }
    const std::string_view part = rest.substr(0, tab);
    rest.remove_prefix(tab + 1);
    return part;
}

bool parseRecord(std::string_view line, LogRecord& record) {
    // ok only ever goes from true to false, so any missing tab fails the whole line after all six
    // splits have run.
    bool ok = true;
    std::string_view rest = line;
    const std::string_view timestamp = next(rest, ok), application = next(rest, ok), pid = next(rest, ok),
                           tid = next(rest, ok), level = next(rest, ok), feature = next(rest, ok);
    if (!ok || !number(pid, record.processId) || !number(tid, record.threadId) ||
        !number(level, record.level))
        return false;
    record.timestamp = plat::toUtf16(timestamp);
    record.application = plat::toUtf16(application);
    record.feature = plat::toUtf16(feature);
    record.text = plat::toUtf16(rest);
    return true;
}

}  // namespace

std::string FormatLogRecord(const char16_t* application, plat::DWORD level, plat::DWORD processId,
                            plat::DWORD threadId, const char16_t* timestamp, const char16_t* feature,
                            const char16_t* message) {
    std::string line = field(timestamp);
    line += '\t' + field(application);
    line += '\t' + std::to_string(processId);
    line += '\t' + std::to_string(threadId);
    line += '\t' + std::to_string(level);
    line += '\t' + field(feature);
    line += '\t' + text(message);
    line += '\n';
    return line;
}

std::vector<LogRecord> ParseLogRecords(std::string_view contents) {
    std::vector<LogRecord> records;
    bool inRecord = false;
    while (!contents.empty()) {
        const std::size_t end = contents.find('\n');
        // A last line without a newline is still being written and is left unparsed.
        if (end == std::string_view::npos) break;  // unfinished
        const std::string_view line = contents.substr(0, end);
        contents.remove_prefix(end + 1);
        // If the line before could not be parsed, inRecord is false, and its continuation lines
        // are dropped with it.
        if (line.starts_with('\t')) {
            if (inRecord) records.back().text += u"\n" + plat::toUtf16(line.substr(1));
            continue;
        }
        LogRecord record;
        inRecord = parseRecord(line, record);
        if (inRecord) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace kdx::diag
