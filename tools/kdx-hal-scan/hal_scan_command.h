#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-hal-scan: scans one job through the HAL service, as the framework and its in-process module drive
// it, and writes every side as a file.
//
//   kdx-hal-scan [--prefix DIR] [--instance N] [--out DIR] [--source adf|tray|rear]
//                [--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg] [--timeout MS]
//                [--block-size BYTES] [--blocks COUNT]
//
// Creates the service class ZRNHALKDX_N (default 0) as a local server, which activation starts through its
// registration; tells it this process (code 35), connects (14), lists the scanners (0) and says the
// scanner's model, serial number, firmware and counters (4); locks the scanner for this process, waiting
// up to MS (default 10000) for another client; reads the device description (6) and sends the settings of
// the options (8). It makes the buffers as the framework does, a metadata buffer "Meta" and a raster
// buffer of COUNT blocks of BYTES (defaults hold a duplex colour sheet at 300 dpi, raw or JPEG), names the
// raster buffer to the service (20), and reads sheet by sheet until the job ends. Each side goes to DIR
// (default "scans") as page-P-front / page-P-back (.jpg, .ppm, .pgm or .pbm) with the sheet's `Operation`
// document beside it as .xml, and the sheet's background data, when the service sends any, as
// page-P-front.background / page-P-back.background. Ctrl-C cancels the job once the running read returns
// (code 11). Whatever happens, the raster buffer's name is released (21), the scanner unlocked and the
// connection closed (15).
//
// Exit codes, also the result of runKdxHalScan:
inline constexpr int kHalScanFinished = 0;
inline constexpr int kHalScanFailed = 1;  // the service, the driver or the buffers failed (reason on `err`)
inline constexpr int kHalScanUsage = 2;
inline constexpr int kHalScanInUse = 3;       // "scanner in use": another client holds it
inline constexpr int kHalScanPaperError = 4;  // a jam, no paper, an open cover or a multifeed
inline constexpr int kHalScanCancelled = 5;   // Ctrl-C

int runKdxHalScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);
