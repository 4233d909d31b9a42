#pragma once
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

// What a scan client asks of a job, and the settings document (SET_CURRENT) that asks it: one document
// source with its front (and, duplex, back) image source, each with the stream of the mode at the
// resolution, JPEG transfer on or off.
struct ScanChoice {
    std::string source = "adf";  // adf, tray, rear
    std::string mode = "color";  // color, gray, lineart
    int resolution = 300;
    bool duplex = false;
    bool jpeg = false;
};

std::u16string ScanSettingsDocument(const ScanChoice& choice);

// The scan tools' options: those of a choice, --source adf|tray|rear, --mode color|gray|lineart,
// --resolution DPI (a positive number), --duplex and --jpeg, taken into `choice`, and every other one with
// its value handed to `takeOther`, which answers whether it takes it. False for a value the choice does not
// take, an option without its value, or one `takeOther` refuses.
bool ParseScanOptions(
    std::span<const std::string> args, ScanChoice& choice,
    const std::function<bool(const std::string& name, const std::string& value)>& takeOther);

// Whether the options taken make a choice the scanner can do; false with the reason on `err`, after the
// tool's name.
bool ScanChoiceHolds(const ScanChoice& choice, std::string_view tool, std::ostream& err);
