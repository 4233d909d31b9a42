#pragma once
#include <span>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/kernel/kernel_types.h"

// Starting programs: the one way the suite starts another program (a local server, a session agent, a
// tool run from the panel). A started program is not owned: it outlives its starter, and it is reaped once
// its last handle closes, so it never stays a zombie.
namespace plat {

// Splits a command line as the platform does: blanks (space, tab) separate arguments outside quotes; the
// first argument ends at the next quote when it begins with one (backslashes stay as they are in it), else
// at the first blank. In later arguments 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote, backslashes before anything
// else stay; inside a quoted part "" gives one quote. An empty line gives the running program's path.
// The array and its strings are one block freed with LocalFree. Null with 87 for a null count. Any thread.
PLAT_API char16_t** CommandLineToArgvW(const char16_t* commandLine, int* count);

// Frees a block a platform call answered (CommandLineToArgvW); null on success, as the platform answers.
PLAT_API void* LocalFree(void* block) noexcept;

// Only `cb` is read; the window and console fields of the platform's record have no meaning here.
struct STARTUPINFOW {
    DWORD cb;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;  // waitable; GetExitCodeProcess reads the exit code; CloseHandle leaves the child
    HANDLE hThread;   // always null: threads of another process have no handles here
    DWORD dwProcessId;
    DWORD dwThreadId;  // the process id (its first thread's id)
};

// Starts a program without a shell: `applicationName` when given, else the first argument of
// `commandLine`, names it by virtual ("C:\...") or native path; the arguments are the command line's
// (CommandLineToArgvW), given to the program as UTF-8. It runs in `currentDirectory` (virtual or native;
// null: this process's), with this process's environment and only descriptors 0 to 2 of this process.
// Attributes, inheritance, flags, environment and start-up information are accepted and not used.
// FALSE with 2 (no such program), 5 (not an executable file), 267 (no such folder), 87 (no command).
// Any thread.
PLAT_API BOOL CreateProcessW(const char16_t* applicationName, char16_t* commandLine, void* processAttributes,
                             void* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                             void* environment, const char16_t* currentDirectory, STARTUPINFOW* startupInfo,
                             PROCESS_INFORMATION* processInformation);

}  // namespace plat

namespace plat::detail {
// CommandLineToArgvW's rules, into strings.
PLAT_API std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);
}  // namespace plat::detail
