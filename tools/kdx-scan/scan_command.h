#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-scan: scans one job through the driver, as the service does, and writes every side as a file.
//
//   kdx-scan [--prefix DIR] [--driver PATH] [--out DIR] [--source adf|tray|rear] [--mode color|gray|lineart]
//            [--resolution DPI] [--duplex] [--jpeg]
//
// Loads the driver library (default: the installed C:\Program Files\Brantomel\KDX\KDXJ.dll of the prefix)
// and binds its Control and Read, lists the scanners, opens the first, locks it, sends the settings the
// options describe and reads the job. Each side goes to DIR (default "scans") as page-P-front.jpg (JPEG),
// .ppm (colour), .pgm (gray) or .pbm (line art), with its metadata document beside it as .xml.
// The running HAL service announces the scanner with its device-present event, which kdx-scan then leaves
// alone; while no service announces the scanner, kdx-scan holds that event itself, and says so.
// Returns the exit code: 0 scanned, 1 the driver refused (the reason on `err`), 2 bad usage.
int runKdxScan(std::span<const std::string> args, std::ostream& out, std::ostream& err);
