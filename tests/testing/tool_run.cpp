/*
 * Runs a tool's command inside this process, with string streams standing in for its output and
 * error.
 */
#include "tests/testing/tool_run.h"

#include <sstream>

namespace kdx::testing {

ToolRun runTool(ToolCommand command, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = command(args, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace kdx::testing
