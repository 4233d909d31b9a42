#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-diag: the diagnostics configuration of a prefix and its log, for people and test scripts.
//
//   kdx-diag [--prefix DIR] features
//   kdx-diag [--prefix DIR] level [--app APPLICATION] MODULE FEATURE BITS
//   kdx-diag [--prefix DIR] emitter [PATH | --install [--from DIR]]
//   kdx-diag [--prefix DIR] tail [-n COUNT] [-f]
//
// features lists, per application and module, every feature the module registered or that has a
// configured level, one per line:
//   Brantomel\KDX
//     KDX LLD API: 5
//     KDX LLD API.Data: not set
// ("not registered" follows the level of a feature that has a level but was never registered).
// level sets a feature's level bits (APPLICATION defaults to Brantomel): BITS is a number from 0 to 7 or
// names joined by '+' from error (1), warning (2) and information (4), or none. emitter without an
// argument prints the configured emitter path; with PATH it configures that path; --install copies
// kdx-emitter.dll from DIR (default: kdx-diag's own folder) into the maker's library folder and
// configures it. level and emitter create the configuration when it is missing and then tell every
// running sink to read it again. tail prints the last COUNT records (default 10) of the diagnostics log;
// -f then follows it until interrupted.
// Returns the exit code: 0 done, 1 the registry or a file refused (the reason on `err`), 2 bad usage.
int runKdxDiag(std::span<const std::string> args, std::ostream& out, std::ostream& err);
