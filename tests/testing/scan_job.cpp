/*
 * Runs the install and scan tools inside this process through runTool, and prepares the simulated
 * daemon's paper, so a test can stage a driver, load sheets and scan.
 */
#include "tests/testing/scan_job.h"

#include "tools/kdx-install/install_command.h"
#include "tools/kdx-scan/scan_command.h"

namespace kdx::testing {

ToolRun installDriver() {
    const std::filesystem::path driver = KDXJ_PATH;
    // kdx-install is given the folder that holds the driver file built as KDXJ_PATH, not the file
    // itself.
    return runTool(runKdxInstall, {"--instance", "sim&1", "--from", driver.parent_path().string()});
}

ToolRun scanJob(const std::filesystem::path& out) {
    return runTool(runKdxScan, {"--out", out.string(), "--mode", "gray", "--resolution", "300"});
}

std::string loadPaper(SimDaemon& daemon, bool duplex, int sheets) {
    // The commands run in order and stop at the first answer other than "ok"; duplex with 3 sheets
    // sends "paper adf duplex 3" after "paper clear".
    for (const std::string& line :
         {std::string("paper clear"),
          std::string("paper adf ") + (duplex ? "duplex " : "simplex ") + std::to_string(sheets)}) {
        const std::string answer = daemon.command(line);
        if (answer != "ok") return answer;
    }
    return "ok";
}

ToolRun scanOneSheet(SimDaemon& daemon, const std::filesystem::path& out) {
    const std::string answer = loadPaper(daemon, false, 1);
    // A failed load gives code 1 with the daemon's answer in err, and no scan is run.
    if (answer != "ok") return {1, "", "kdx-simd: " + answer};
    return scanJob(out);
}

}  // namespace kdx::testing
