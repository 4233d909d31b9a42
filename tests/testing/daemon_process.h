#pragma once
#include <sys/types.h>
#include <string>
#include <vector>

namespace kdx::testing {

// A daemon program started for a test: its first line on standard output (the daemon's "ready ..." or
// nothing when it ended first) and a memory file that is its standard error.
struct StartedDaemon {
    pid_t pid = -1;
    int errors = -1;
    std::string firstLine;
    int output = -1;  // the rest of its standard output, when asked to keep it
};

// Starts words[0] with the arguments after it and this process's environment; returns once the program
// has written its first line or closed its standard output (at once, with no first line, without
// `awaitFirstLine`). With `keepOutput` the read end of its standard output stays open in `output` (for a
// daemon whose children write there too: closing it would end them with SIGPIPE); its owner drains and
// closes it.
StartedDaemon startDaemon(std::vector<std::string> words, bool keepOutput = false,
                          bool awaitFirstLine = true);

// Everything written so far to a daemon's standard error file.
std::string readErrors(int errors);

// Waits for the process to end: its exit code, or 128 + the signal that ended it; -1 when there is none.
// Clears pid.
int reapDaemon(pid_t& pid);

}  // namespace kdx::testing
