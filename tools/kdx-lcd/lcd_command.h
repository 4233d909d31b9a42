#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-lcd: LCD page frames as PNG images a person can read.
//
//   kdx-lcd render [--language INDEX] [--scroll N] TEXT OUT.png
//   kdx-lcd frames IN OUT.png
//
// render draws one 128 x 64 frame of the markup TEXT (UTF-8; \n, \b, \i, \u, \s, \c, \r as on the pages)
// in the font of the language INDEX (default 2), measuring first and then drawing with the scroll offset
// N. frames shows a file of k x 1086-byte frames, as the driver uploads them, one under the other.
// Returns the exit code: 0 done, 1 the input is not made of LCD frames or a file could not be read or
// written (the reason on `err`), 2 bad usage.
int runKdxLcd(std::span<const std::string> args, std::ostream& out, std::ostream& err);
