/*
 * Passes the arguments after the program name to runKdxQzHost and exits with its code.
 */
#include <iostream>
#include <string>
#include <vector>
#include "tools/kdx-qz-host/qz_host_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runKdxQzHost(args, std::cout, std::cerr);
}
