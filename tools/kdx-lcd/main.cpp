/*
 * Hands the arguments after the program name to runKdxLcd, returning its code.
 */
#include <iostream>
#include <string>
#include <vector>
#include "tools/kdx-lcd/lcd_command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runKdxLcd(args, std::cout, std::cerr);
}
