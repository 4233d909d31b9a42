/*
 * Starts programs in the platform's manner on top of posix_spawn. splitCommandLine parses a UTF-16
 * command line by the platform's quoting rules. CommandLineToArgvW packs that result into one
 * malloc block, which LocalFree releases. CreateProcessW resolves the program and folder and
 * checks them before spawning so that failures map to platform codes. It then spawns the program
 * with descriptors above 2 closed and wraps a pidfd of the child in a handle through
 * insertStartedChild; closing that handle leaves the child running.
 */
#include "platform/kernel/process_start.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_info.h"

extern char** environ;

namespace plat {
namespace {

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// A path the suite gives, virtual or native, as the file system's.
std::string nativeOf(std::u16string_view path) {
    // A path nativePath cannot map is taken as already native and passed on as UTF-8.
    if (const auto native = nativePath(path)) return native->string();
    return toUtf8(path);
}

// RAII for the spawn actions.
class SpawnActions final {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

DWORD programError(const std::string& program) {
    struct stat info {};
    // EACCES from stat (a folder on the path that cannot be searched) gives 5; any other stat
    // failure gives 2.
    if (::stat(program.c_str(), &info) != 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // Directories, devices and files without execute permission give 5, checked here so the caller
    // gets 2 or 5 rather than a raw spawn error.
    if (!S_ISREG(info.st_mode) || ::access(program.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

}  // namespace

std::vector<std::u16string> detail::splitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    // The program name: quoted up to the next quote, else up to the first blank; no escapes.
    std::u16string first;
    // "C:\Program Files\a.exe" -v gives C:\Program Files\a.exe, then -v; an unclosed quote takes
    // the rest of the line.
    if (i < line.size() && line[i] == u'"') {
        const std::size_t end = line.find(u'"', i + 1);
        first = line.substr(i + 1, end == line.npos ? line.npos : end - i - 1);
        // i lands just past the closing quote, so with "a"b the b starts the next argument even
        // without a blank.
        i = end == line.npos ? line.size() : end + 1;
    } else {
        while (i < line.size() && !isBlank(line[i]))
            first += line[i++];
    }
    // The first argument is always pushed, even an empty one, so callers can rely on front().
    arguments.push_back(std::move(first));
    for (;;) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i >= line.size()) break;
        std::u16string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t slashes = 0;
                // Three backslashes then a quote give one backslash and a literal quote; two give
                // one backslash and leave the quote for the next pass, which toggles quoting; two
                // before a letter stay two.
                while (i < line.size() && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                if (i < line.size() && line[i] == u'"') {
                    argument.append(slashes / 2, u'\\');
                    if (slashes % 2) {
                        argument += u'"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, u'\\');
                }
                continue;
            }
            if (line[i] == u'"') {
                // Inside quotes a doubled quote is literal and quoting stays on: "a""b" gives a"b.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += line[i++];
        }
        // An argument made only of quotes ("") is kept as an empty string.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

char16_t** CommandLineToArgvW(const char16_t* commandLine, int* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    // A null or empty line gives one argument, this executable's path.
    if (!commandLine || !*commandLine)
        arguments.push_back(toUtf16(executablePath().string()));
    else
        arguments = detail::splitCommandLine(commandLine);
    // One block: the pointers, a null after them, then the strings with their terminators.
    std::size_t characters = 0;
    for (const auto& a : arguments)
        characters += a.size() + 1;
    // The pointer table comes first and the text follows: the two arguments "ab" and "c" need 3
    // pointers and 5 char16_t.
    const std::size_t pointers = (arguments.size() + 1) * sizeof(char16_t*);
    auto* block = static_cast<char*>(std::malloc(pointers + characters * sizeof(char16_t)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** table = reinterpret_cast<char16_t**>(block);
    auto* text = reinterpret_cast<char16_t*>(block + pointers);
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        table[n] = text;
        std::memcpy(text, arguments[n].data(), arguments[n].size() * sizeof(char16_t));
        text += arguments[n].size();
        *text++ = u'\0';
    }
    table[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return table;
}

void* LocalFree(void* block) noexcept {
    // free(nullptr) does nothing; null is the platform's success answer.
    std::free(block);
    return nullptr;
}

BOOL CreateProcessW(const char16_t* applicationName, char16_t* commandLine, void*, void*, BOOL, DWORD, void*,
                    const char16_t* currentDirectory, STARTUPINFOW*,
                    PROCESS_INFORMATION* processInformation) {
    // Needs an application name or a non-empty command line, and a record to fill.
    if ((!applicationName && (!commandLine || !*commandLine)) || !processInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *processInformation = {};
    std::vector<std::u16string> arguments =
        commandLine && *commandLine ? detail::splitCommandLine(commandLine) : std::vector<std::u16string>{};
    // With no application name the command line is non-empty here, so its first split argument
    // exists and names the program.
    const std::string program = nativeOf(applicationName ? std::u16string_view(applicationName)
                                                         : std::u16string_view(arguments.front()));
    // Without a command line, argv[0] is the application name as given, not its native form.
    if (arguments.empty()) arguments.push_back(applicationName);
    if (const DWORD error = programError(program)) {
        SetLastError(error);
        return FALSE;
    }
    std::optional<std::string> folder;
    if (currentDirectory) {
        folder = nativeOf(currentDirectory);
        struct stat info {};
        // A missing folder, or one that is a file, fails here with 267 before anything starts.
        if (::stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::vector<std::string> utf8;
    utf8.reserve(arguments.size());
    for (const auto& a : arguments)
        utf8.push_back(toUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : utf8)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    // Our own descriptors are close-on-exec; this also keeps back any a library opened without it.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (folder) ::posix_spawn_file_actions_addchdir_np(actions.get(), folder->c_str());
    pid_t pid = 0;
    if (const int err = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)) {
        // ENOENT, EACCES and ENOEXEC map as programError does; other spawn errors are translated
        // generically.
        SetLastError(err == ENOENT                     ? ERROR_FILE_NOT_FOUND
                     : err == EACCES || err == ENOEXEC ? ERROR_ACCESS_DENIED
                                                       : win32FromErrno(err));
        return FALSE;
    }
    // The child is ours until reaped, so its id cannot be reused before the descriptor is open.
    UniquePidfd pidfd = openProcessDescriptor(static_cast<DWORD>(pid));
    if (!pidfd) {
        SetLastError(win32FromErrno(errno));
        return FALSE;  // only when descriptors run out; the child then runs unwatched
    }
    // The handle now owns the descriptor, and the child is reaped once the last handle closes.
    HANDLE process = detail::insertStartedChild(std::move(pidfd));
    if (!process) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    processInformation->hProcess = process;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // No thread handle exists; the first thread's id equals the process id.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

}  // namespace plat
