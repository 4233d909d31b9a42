#pragma once
#include <string>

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
