#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-sc: the service records and services of a prefix, for people and test scripts.
//
//   kdx-sc [--prefix DIR] query NAME
//   kdx-sc [--prefix DIR] qc NAME
//   kdx-sc [--prefix DIR] create NAME COMMAND-LINE [start=auto|demand|disabled] [depend=A/B...]
//   kdx-sc [--prefix DIR] delete NAME
//   kdx-sc [--prefix DIR] start NAME [ARGUMENTS...]
//   kdx-sc [--prefix DIR] stop NAME
//   kdx-sc [--prefix DIR] control NAME CODE [EVENT-TYPE [DATA]]
//   kdx-sc [--prefix DIR] device|power|session NAME ...   (tools/kdx-sc/injected_event.h)
//
// CODE and EVENT-TYPE are decimal or 0x-hex; DATA is hex bytes ("01ff"), at most 64 KiB. query, start and
// stop print the status, qc the configuration, control and the injected events the handler's result and
// the status. A session connect or disconnect of the console sets or clears the prefix's console session
// before it is sent. Returns the
// exit code: 0 done, 1 refused (the platform's error number on `err`), 2 bad usage.
int runKdxSc(std::span<const std::string> args, std::ostream& out, std::ostream& err);
