#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-qz-host: a stand-in for the scan-and-send application. It creates the class of the hardware-module
// category (or of --progid's ProgID) in its own process through the prefix's registry and talks to it
// through IHardwareInterface alone.
//
//   kdx-qz-host [--progid PROGID] info
//       prints every answer of the interface, one "Name: value" line each (a failing one as its HRESULT)
//   kdx-qz-host [--progid PROGID] scan [--duplex] [--mode bw|gray|color] [--jpeg] [--resolution N]
//                                      [--options TEXT] [--out DIR]
//       runs one job in the application's order (IsInstalled, INITIALIZE, CONFIG, then START, SCAN until
//       0 bytes and FINISH per image until Value is 1, UNINITIALIZE) and writes each side as
//       DIR/page-N-front or -back (.pbm, .pgm, .ppm or .jpg; DIR, made when missing, defaults to the current
//       folder)
//
// Exit 0; 1 when the class cannot be created, the scanner is not installed or a step fails (the failing
// status's name and value on `err`; the files already written stay); 2 with the usage line on `err`.
int runKdxQzHost(std::span<const std::string> args, std::ostream& out, std::ostream& err);
