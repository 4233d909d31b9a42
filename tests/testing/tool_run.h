#pragma once
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace kdx::testing {

// What one run of a tool's command gave: its exit code and all it wrote to each stream.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

// A tool's command as its main calls it.
using ToolCommand = int (*)(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Runs the command in this process with `args` and keeps what it wrote.
ToolRun runTool(ToolCommand command, const std::vector<std::string>& args);

}  // namespace kdx::testing
