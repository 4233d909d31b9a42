/*
 * Passes the arguments after the program name to runKdxHalScan and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>
#include "tools/kdx-hal-scan/hal_scan_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runKdxHalScan(args, std::cout, std::cerr);
}
