#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-reg: dumps, sets and deletes registry keys of a prefix, for people and test scripts.
//
//   kdx-reg [--prefix DIR] dump [KEY]
//   kdx-reg [--prefix DIR] set KEY [NAME TYPE DATA...]
//   kdx-reg [--prefix DIR] delete KEY [NAME]
//
// KEY starts with a hive (HKLM, HKCU, HKU, HKCR or their long names), then '\' and the path. NAME "@" is
// the default value. TYPE is REG_SZ, REG_EXPAND_SZ or REG_MULTI_SZ (DATA: the text, one argument per
// string of a multi-string; stored with terminators), REG_DWORD (DATA: decimal or 0x-hex) or REG_BINARY
// (DATA: hex bytes, "01,ff" or "01ff"). "set KEY" alone creates the key; "delete KEY" deletes it with its
// subtree. dump prints the key and everything below it in the registry-file form:
//   [HKEY_LOCAL_MACHINE\Software\Brantomel]
//   "Name"="text"   "N"=dword:0000000f   "B"=hex:01,ff   "E"=hex(2):25,00,...
// Returns the exit code: 0 done, 1 the registry refused (the reason on `err`), 2 bad usage.
int runKdxReg(std::span<const std::string> args, std::ostream& out, std::ostream& err);
