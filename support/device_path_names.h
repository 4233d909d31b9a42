#pragma once
#include <optional>
#include <string>
#include <string_view>

// The names the suite derives from a device interface path: the event that says the device is present, the
// driver's per-device semaphore and its cross-process tokens. Every such name comes from here, so the
// service, the driver and the tools always agree on them. The rules read the path as text and do not check
// its form; the readings themselves are the platform's (platform/devices/device_interface_path.h).

// "Global\ZRN_" + the upper-cased path from "VID_" up to, not including, "#{6BDD1FC6-...}", with every
// '&' turned into '_', + "_ON": the event that says the device is present. Nothing when the path lacks
// "VID_" or the class suffix.
std::optional<std::u16string> devicePresentEventName(std::u16string_view path);

// The instance part: from "pid_" (case-sensitive) to the end, the part after the first '#', of that the
// part before the next '#'. Empty when the path has no "pid_".
std::u16string deviceInstanceId(std::u16string_view path);

// The characters 0-9, A-Z and a-z of a text, in order.
std::u16string lettersAndDigits(std::u16string_view text);

// `prefix` + the instance part: the semaphore that lets one driver object at a time use the device.
std::u16string scannerSemaphoreName(std::u16string_view prefix, std::u16string_view path);

// `prefix` + the letters and digits of the path: the token the driver shares with the older driver.
std::u16string oldDriverTokenName(std::u16string_view prefix, std::u16string_view path);

// "Global\" + the letters and digits of the path + "_ButtonThreadEvent": whoever takes this token runs the
// device's one button thread.
std::u16string buttonThreadTokenName(std::u16string_view path);
