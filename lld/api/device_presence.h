#pragma once
#include <string>
#include <string_view>

// True when the device-present event of the path exists, was created by the account that owns the
// prefix, and is set: the service creates and sets it while the device is attached, and the driver opens no
// device without it. An event of that name made by anyone else does not count. When the device counts as
// absent, `absence` (if given) says why, naming the event, for the driver's error line.
bool IsDevicePresent(std::u16string_view devicePath, std::u16string* absence = nullptr);
