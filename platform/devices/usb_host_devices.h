#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>
#include "platform/base/export.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/usb_device_match.h"

// The devices attached to this machine's USB host controllers, found through libusb.
namespace plat {

// The instance part of the interface path of the device at a bus and port chain: "<bus>&<port>.<port>...",
// stable while the device stays in the same socket. Any thread.
PLAT_API std::u16string usbInstanceFromPort(std::uint8_t bus, std::span<const std::uint8_t> ports);

// The attached devices that `match` names, ordered by bus and port chain. Empty when USB cannot be reached
// (no libusb context, no device nodes). Any thread.
PLAT_API std::vector<UsbInterfaceId> listUsbDevices(const UsbDeviceMatch& match);

}  // namespace plat
