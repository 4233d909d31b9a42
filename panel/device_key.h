#pragma once
#include <string>
#include <string_view>
#include "support/device_class_key.h"
#include "support/suite_types.h"

// The panel's reads of the scanner's device key and the firmware updater's per-user preference. Any thread.

// The path (relative to HKLM) of the first device key whose HAL_CLSID equals `halClsid` exactly, or empty.
// Keys that cannot be opened or have no HAL_CLSID are skipped.
std::u16string FindDeviceKeyPath(std::u16string_view halClsid);
// A string value of the key at `keyPath`; empty when the key or the value cannot be read as a string.
std::u16string ReadDeviceKeyString(const std::u16string& keyPath, const std::u16string& name);

// The device name of a friendly name: cut before an instance number, so "Telqa Orvandel #2" gives
// "Telqa Orvandel". A '#' at position 2 or later cuts the name one character before it.
std::u16string DeviceNameOf(std::u16string_view friendlyName);

// The firmware updater's NotAsking value of the device (REG_DWORD under
// HKCU\Software\Brantomel\FWUpdater\<device name>); 0 when it is missing.
DWORD ReadNotAsking(const std::u16string& deviceName);
// 0 or the registry's error code.
LONG WriteNotAsking(const std::u16string& deviceName, DWORD value);
