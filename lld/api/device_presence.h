#pragma once
#include <string_view>

// True when the device-present event of the path exists and is set: the service creates and sets it
// while the device is attached, and the driver opens no device without it.
bool IsDevicePresent(std::u16string_view devicePath);
