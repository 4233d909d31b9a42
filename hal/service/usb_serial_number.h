#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// The USB serial number of one scanner, read from its string descriptor by walking the process's USB tree
// (plat::currentUsbTopology): host controllers 0 to 9, their root hubs and the external hubs below them,
// down to the USB tier limit. The scanner is the device of `vendorId` and `productId` whose driver key
// name equals `driverKeyName` ("{6bdd1fc6-...}\0003", the device key path from its first '{'), compared
// without case; several scanners of the model are told apart that way. Every failing open or query skips
// its controller, hub or port. Returns the serial number, empty when the scanner is not found or has
// none. Any thread.
std::u16string GetUsbSerialNumber(plat::WORD vendorId, plat::WORD productId,
                                  std::u16string_view driverKeyName);
