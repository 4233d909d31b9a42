/*
 * Lists processes and the base names of their executables from /proc, and pairs an opened process
 * descriptor with the name of the process that descriptor refers to. listProcessExecutables walks
 * the numeric entries of /proc. openProcessExecutable opens the pidfd first, reads the name, then
 * checks the pidfd is not yet readable, so the name cannot belong to a later process that reused
 * the id.
 */
#include "platform/kernel/process_executables.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include "platform/base/utf.h"

namespace plat {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The base name of /proc/<pid>/exe; 0 or an errno value (ESRCH when the link is gone).
int readExecutableName(DWORD processId, std::u16string& name) {
    const std::string link = "/proc/" + std::to_string(processId) + "/exe";
    char target[4096];
    // readlink writes no terminator, and a result that fills the whole buffer may be cut short, so
    // that case is refused as ENAMETOOLONG.
    const ssize_t got = ::readlink(link.c_str(), target, sizeof target);
    // A missing /proc entry means the process is gone: ESRCH.
    if (got < 0) return errno == ENOENT ? ESRCH : errno;
    if (static_cast<std::size_t>(got) == sizeof target) return ENAMETOOLONG;
    const std::string_view path(target, static_cast<std::size_t>(got));
    // "/usr/bin/bash" gives "bash"; with no slash, rfind's npos + 1 wraps to 0 and the whole
    // target is kept.
    name = toUtf16(path.substr(path.rfind('/') + 1));
    return 0;
}

char16_t foldCase(char16_t c) noexcept {
    // Only ASCII a to z fold; every other character must match exactly.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

}  // namespace

int listProcessExecutables(std::vector<ProcessExecutable>& out) {
    out.clear();
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) return errno;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string_view text(entry->d_name);
        DWORD processId = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), processId);
        // Only all-digit names are process ids: "self" fails to parse, and "1x" leaves characters
        // over.
        if (ec != std::errc() || end != text.data() + text.size()) continue;
        ProcessExecutable process{processId, {}};
        // Processes whose link cannot be read are left out; a readdir error just ends the loop,
        // which still returns 0.
        if (readExecutableName(processId, process.name) == 0) out.push_back(std::move(process));
    }
    return 0;
}

bool sameExecutableName(std::u16string_view a, std::u16string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

int openProcessExecutable(DWORD processId, UniquePidfd& pidfd, std::u16string& name) {
    // Id 0 is answered ESRCH without opening anything.
    if (processId == 0) return ESRCH;
    UniquePidfd opened = openProcessDescriptor(processId);
    if (!opened) return errno;
    std::u16string read;
    if (int err = readExecutableName(processId, read)) return err;
    // Until its process has ended the descriptor is not readable, and until then no other process can
    // have the id: the name read in between is that process's.
    pollfd ended{opened.get(), POLLIN, 0};
    int ready;
    do
        ready = ::poll(&ended, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    // The process ended after the descriptor opened, so the name may not be its own and is
    // dropped.
    if (ready > 0) return ESRCH;
    // The outputs are written only on success.
    pidfd = std::move(opened);
    name = std::move(read);
    return 0;
}

int signalProcessDescriptor(const UniquePidfd& pidfd, int signal) {
    if (!pidfd) return EBADF;
    // Raw pidfd_send_signal with no siginfo and flags 0.
    return ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) == 0 ? 0 : errno;
}

}  // namespace plat
