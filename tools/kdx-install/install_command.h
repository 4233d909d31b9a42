#pragma once
#include <ostream>
#include <span>
#include <string>

// kdx-install: installs a scanner into a prefix as the platform's installer would.
//
//   kdx-install [--prefix DIR] [--key NNNN] [--instance ID] [--name FRIENDLYNAME] [--from DIR]
//               [--locale NAME] [--uninstall]
//
// Writes the device key HKLM\SYSTEM\CurrentControlSet\Control\Class\{6BDD1FC6-...}\NNNN (default 0000)
// with the installer's values: `SymbolicName` (the device's interface path for the USB instance ID,
// default "5&1a2b3c&0&1"), `FriendlyName` (default "Telqa Orvandel"), `DeviceInstanceID`, `HAL_MODEL`,
// `HAL_PATH`, `TWAIN_DS_PATH` and `TWAIN_64_PATH`; and copies the driver's files from DIR (default: the
// folder of kdx-install itself) into the maker's model folder C:\Program Files\Brantomel\KDX\, and the
// framework's modules (framework/include/framework_modules.h) into their folder, registering each there.
// It records the driver suite's version (dotted: "1.0.0.1") under its installer codes
// (hal/scanner/installer_codes.h), and with --locale writes the installing user's "LocaleName" = NAME and
// "Locale" = the LANGID that name stands for, as eight hexadecimal digits, under HKCU\Control
// Panel\International. It copies KDXHJ.exe from DIR to the device's HAL_PATH, KDXHJ_NNNN_<n>.exe in the model
// folder (n: the digit the key's HAL_PATH had, else the lowest one no other device key's HAL_PATH uses),
// first stopping a running service of that name, and registers the copy as the service with "-Service".
// --uninstall runs the copy with "-UnregServer" and removes it with the device key. Returns the exit code: 0
// installed, 1 the registry or a file refused (the reason on `err`), 2 bad usage.
int runKdxInstall(std::span<const std::string> args, std::ostream& out, std::ostream& err);
