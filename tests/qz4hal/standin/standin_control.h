#pragma once
#include <cstdint>
#include <string>

// The control side of the stand-in data source KDXStandInDS.dll, a test double written in place of the
// maker's source. A test in the same process loads the very file the session loads (same path, so one
// instance) and drives it through these exports; a source in another process reads the script file named
// by kStandInScriptVariable when it is loaded and appends its log to that file's name + ".log".
//
// A script is lines of "knob=value" (the knobs are listed in standin_knobs.h); a blank line or one
// starting with '#' is skipped. The log holds one line per triplet received, in order, with the decoded
// SET values.

inline constexpr const char* kStandInScriptVariable = "KDX_STANDIN_SCRIPT";

extern "C" {
// Back to the default behaviour with an empty log; joins a notification thread still running.
using StandInResetProc = void (*)();
// Applies a script on top of the current knobs: 0, or the number of the first line it did not understand.
using StandInScriptProc = int (*)(const char* text);
// Copies the log (lines ending in '\n', then a zero) into `buffer` when it fits; returns its length
// without the zero either way.
using StandInLogProc = std::uint32_t (*)(char* buffer, std::uint32_t size);
}

inline constexpr const char* kStandInResetName = "KDXStandInReset";
inline constexpr const char* kStandInScriptName = "KDXStandInScript";
inline constexpr const char* kStandInLogName = "KDXStandInLog";

// The stand-in's deterministic picture: the value of one sample (channel 0 red, 1 green, 2 blue, 0 for
// grey) at pixel x of row y of page `page` (from 1). A BW pixel is the top bit of channel 0's value.
constexpr std::uint8_t standInSample(std::uint32_t page, std::uint32_t x, std::uint32_t y,
                                     std::uint32_t channel) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + page * 31 + channel * 85);
}
