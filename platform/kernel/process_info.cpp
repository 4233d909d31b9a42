/*
 * Reads a process's state and start time from /proc/<pid>/stat, so that an id plus a start time
 * names one process even after the id is reused, and opens pidfds with the raw pidfd_open system
 * call. processAlive compares a stored start time with the current one and rejects zombie and dead
 * states; currentProcessStartTime reads the caller's own start time once and caches it.
 */
#include "platform/kernel/process_info.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include "platform/base/process_ids.h"
#include "platform/base/unique_fd.h"

namespace plat {
namespace {

struct StatFields {
    char state = 0;
    std::uint64_t startTime = 0;
};

// Reads /proc/<pid>/stat. The command name (field 2) may hold blanks and parentheses, so the fields are
// counted from the last ')'.
int readStat(DWORD processId, StatFields& out) {
    const std::string file = "/proc/" + std::to_string(processId) + "/stat";
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // No stat file means no such process: ESRCH.
    if (!fd) return errno == ENOENT ? ESRCH : errno;
    char buffer[1024];
    ssize_t got;
    do
        got = ::read(fd.get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    // An empty read is taken as the process having vanished.
    if (got <= 0) return got < 0 ? errno : ESRCH;
    const std::string_view text(buffer, static_cast<std::size_t>(got));
    const std::size_t close = text.rfind(')');
    // The state character at close + 2 must lie inside the text read.
    if (close == std::string_view::npos || close + 2 >= text.size()) return EIO;
    // After ") " come field 3 (state) and on; the start time is field 22.
    std::string_view rest = text.substr(close + 2);
    out.state = rest[0];
    // Each pass skips one field, so fields 3 to 21 take 19 passes and leave `rest` at field 22.
    for (int field = 3; field < 22; ++field) {
        const std::size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return EIO;
        rest.remove_prefix(blank + 1);
    }
    // from_chars stops at the blank after field 22; the result is EIO only when no digits parse.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out.startTime);
    return ec == std::errc() ? 0 : EIO;
}

}  // namespace

int processStartTime(DWORD processId, std::uint64_t& startTime) {
    StatFields fields;
    if (int err = readStat(processId, fields)) return err;
    startTime = fields.startTime;
    return 0;
}

bool processAlive(DWORD processId, std::uint64_t startTime) {
    StatFields fields;
    if (processId == 0 || readStat(processId, fields) != 0) return false;
    // A different start time means the id was reused; a matching one in state Z, X or x is a
    // process that has already ended.
    return fields.startTime == startTime && fields.state != 'Z' && fields.state != 'X' && fields.state != 'x';
}

std::uint64_t currentProcessStartTime() {
    // The function-local static is initialised once, even across threads; if the read fails the
    // cached value stays 0.
    static const std::uint64_t start = [] {
        std::uint64_t t = 0;
        processStartTime(GetCurrentProcessId(), t);
        return t;
    }();
    return start;
}

UniquePidfd openProcessDescriptor(DWORD processId) {
    // pidfd_open with flags 0 returns -1 on failure and leaves errno for callers such as
    // OpenProcess.
    return UniquePidfd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0)));
}

std::filesystem::path executablePath() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A read error gives an empty path and does not throw.
    return ec ? std::filesystem::path() : path;
}

}  // namespace plat
