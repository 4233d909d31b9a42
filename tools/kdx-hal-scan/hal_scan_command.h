#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-hal-scan: scans one job through the HAL service, as the framework drives it through its in-process
// module, and writes every side as a file.
//
//   kdx-hal-scan [--prefix DIR] [--instance N] [--out DIR] [--source adf|tray|rear]
//                [--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg] [--timeout MS]
//                [--block-size BYTES] [--blocks COUNT]
//
// Takes the scanner whose device key names the service class ZRNHALKDX_N (default 0) in HAL_CLSID, and
// creates in this process the class the key names in INPROC_CLSID, in the multithreaded apartment. It
// opens the scanner with code 14 and a document naming the key's HAL_CLSID, so the in-process object
// creates the service's class as a local server, which activation starts through its registration, and
// tells it this process (code 35); it says the scanner's interface path (the key's SymbolicName), model,
// serial number, firmware and counters (4); locks the scanner for this process. MS (default 10000)
// counts from the first call: connecting, describing and locking are done by then or the run ends as the
// scanner in use, however long the service held the calls back (a call it does not answer in that time
// is given up); the lock waits only for what is left. It then reads the device description (6) and hands the
// settings of the options and the pipeline's cancel status to Configure (code 8; the module makes its
// metadata buffer "Meta"). It makes the raster buffer as the framework does, COUNT blocks of BYTES (defaults
// hold a duplex colour sheet at 300 dpi, raw or JPEG), names it to the service with CreateMMFile (20), and
// calls Produce sheet by sheet until the job ends. Each side goes to DIR (default "scans") as page-P-front /
// page-P-back
// (.jpg, .ppm, .pgm or .pbm) with the sheet's `Operation` document beside it as .xml, and the sheet's
// background data, when the service sends any, as page-P-front.background / page-P-back.background.
// Ctrl-C cancels the job once the running read returns: the module cancels at the scanner (code 11) and
// Produce answers E_ABORT. Whatever happens, the raster buffer's name is released (ReleaseMMFile, 21),
// the scanner unlocked and the connection closed (15).
//
// Exit codes, also the result of runKdxHalScan:
inline constexpr int kHalScanFinished = 0;
inline constexpr int kHalScanFailed = 1;  // the service, the driver or the buffers failed (reason on `err`)
inline constexpr int kHalScanUsage = 2;
inline constexpr int kHalScanInUse = 3;       // "scanner in use": not locked within MS
inline constexpr int kHalScanPaperError = 4;  // a jam, no paper, an open cover or a multifeed
inline constexpr int kHalScanCancelled = 5;   // Ctrl-C

int runKdxHalScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);
