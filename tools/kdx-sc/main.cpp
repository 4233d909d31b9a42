/*
 * Passes the command-line words after the program name to runKdxSc and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>
#include "tools/kdx-sc/sc_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runKdxSc(args, std::cout, std::cerr);
}
