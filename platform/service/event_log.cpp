// The log file is reached from the prefix's drive C folder one component at a time: each folder on the
// way is opened with O_NOFOLLOW | O_DIRECTORY relative to the one before (and made when missing, as a
// fresh prefix has no C:\Windows\Logs yet), and the file itself with O_NOFOLLOW in the last one. A link
// planted anywhere below drive C therefore fails the entry instead of redirecting it; the prefix folder
// and its drive folder are the machine itself and are opened as they are. The file is opened anew for
// each entry, so a log that is moved away or deleted is simply started again.
#include "platform/service/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include "platform/base/format.h"
#include "platform/base/hook_slot.h"
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"

namespace plat {
namespace {

struct EventSource {
    std::u16string name;
};

// Handles are checked against the open set, so a closed or made-up handle answers 6.
class SourceTable final {
  public:
    HANDLE add(std::u16string name) {
        auto source = std::make_unique<EventSource>(EventSource{std::move(name)});
        MutexLock lock(mutex_);
        return *open_.insert(source.release()).first;
    }
    // The source's name, or false when the handle is not open.
    bool nameOf(HANDLE handle, std::u16string& name) {
        MutexLock lock(mutex_);
        const auto it = open_.find(static_cast<EventSource*>(handle));
        if (it == open_.end()) return false;
        name = (*it)->name;
        return true;
    }
    bool remove(HANDLE handle) {
        MutexLock lock(mutex_);
        const auto it = open_.find(static_cast<EventSource*>(handle));
        if (it == open_.end()) return false;
        delete *it;
        open_.erase(it);
        return true;
    }

  private:
    Mutex mutex_;
    std::unordered_set<EventSource*> open_ PLAT_GUARDED_BY(mutex_);
};

SourceTable& sources() {
    static SourceTable* table = new SourceTable;  // outlives handles closed by static destructors
    return *table;
}

HookSlot<EventLogHook>& hookSlot() {
    static HookSlot<EventLogHook> slot;
    return slot;
}

struct ClockState {
    Mutex mutex;
    std::function<std::chrono::system_clock::time_point()> clock PLAT_GUARDED_BY(mutex);
};

ClockState& clockState() {
    static ClockState state;
    return state;
}

std::chrono::system_clock::time_point now() {
    ClockState& state = clockState();
    MutexLock lock(state.mutex);
    return state.clock ? state.clock() : std::chrono::system_clock::now();
}

const char16_t* typeName(WORD type) {
    switch (type) {
        case EVENTLOG_SUCCESS:
        case EVENTLOG_INFORMATION_TYPE:
            return u"Information";
        case EVENTLOG_WARNING_TYPE:
            return u"Warning";
        case EVENTLOG_ERROR_TYPE:
            return u"Error";
        default:
            return nullptr;
    }
}

std::u16string localTimeStamp(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    if (!::localtime_r(&whole, &local)) local = std::tm{};
    return FormatWC(u"%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>((sinceEpoch - seconds).count()));
}

// Appends `text` with every line break ("\r\n", "\n" or "\r") written as the two characters "\n".
void appendOnOneLine(std::u16string& line, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        line += u"\\n";
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    }
}

// Opens (making it when missing) the folder `name` in `parent` without following a link.
int openFolderIn(int parent, const std::filesystem::path& name, UniqueFd& folder) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    folder.reset(::openat(parent, name.c_str(), kFlags));
    if (folder) return 0;
    if (errno != ENOENT) return errno;
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    folder.reset(::openat(parent, name.c_str(), kFlags));
    return folder ? 0 : errno;
}

int appendToLogFile(std::string_view bytes) {
    const auto drive = nativePath(u"C:\\");
    const auto file = nativePath(kApplicationLogPath);
    if (!drive || !file) return ENOENT;
    UniqueFd folder(::open(drive->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return errno;
    const std::filesystem::path below = file->lexically_relative(*drive);
    for (const auto& name : below.parent_path()) {
        UniqueFd next;
        if (int err = openFolderIn(folder.get(), name, next)) return err;
        folder = std::move(next);
    }
    UniqueFd log;
    if (int err = openForWriteAt(folder.get(), below.filename(), WriteMode::Append, log)) return err;
    return writeAll(log.get(), bytes);  // one write of the whole entry: O_APPEND keeps it in one piece
}

}  // namespace

HANDLE RegisterEventSourceW(const char16_t* server, const char16_t* source) {
    if (server && *server) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    if (!source || !*source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return sources().add(std::u16string(source));
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD /*category*/, DWORD /*eventId*/, PSID /*userSid*/,
                  WORD numStrings, DWORD /*dataSize*/, const char16_t** strings, void* /*rawData*/) {
    std::u16string source;
    if (!sources().nameOf(eventLog, source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const char16_t* typeText = typeName(type);
    bool stringsGiven = numStrings == 0 || strings;
    for (WORD i = 0; stringsGiven && i < numStrings; ++i)
        stringsGiven = strings[i] != nullptr;
    if (!typeText || !stringsGiven) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    std::u16string line = localTimeStamp(now()) + u" ";
    appendOnOneLine(line, source);
    line += u" ";
    line += typeText;
    line += u" ";
    for (WORD i = 0; i < numStrings; ++i) {
        if (i > 0) line += u" ";
        appendOnOneLine(line, std::u16string_view(strings[i], wideLength(strings[i])));
    }

    const std::string bytes = toUtf8(line) + '\n';
    const int err = appendToLogFile(bytes);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    hookSlot().call(std::u16string_view(line));
    if (err) {
        SetLastError(win32FromErrno(err));
        return FALSE;
    }
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog) {
    if (sources().remove(eventLog)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

EventLogHook setEventLogHook(EventLogHook hook) {
    return hookSlot().exchange(std::move(hook));
}

void setEventLogClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    ClockState& state = clockState();
    MutexLock lock(state.mutex);
    state.clock = std::move(clock);
}

}  // namespace plat
