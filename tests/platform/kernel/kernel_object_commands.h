#pragma once

namespace kdx::testing {

// The child role of the tests of kernel objects and mappings: its arguments are one command and what the
// command needs; the child does that one thing with the named objects of the prefix and answers through
// its exit code (0 success, 1 a wait timed out, else the platform's error number) and through events the
// test waits on. A test binary that starts it has kernel_object_commands.cpp linked in.
inline constexpr const char* kKernelObjectCommands = "kernel-objects";

}  // namespace kdx::testing
