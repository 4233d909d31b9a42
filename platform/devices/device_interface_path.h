#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/base/export.h"
#include "platform/com/guid.h"

// Device interface paths of USB imaging devices, in the platform's form
//     \\?\usb#vid_<vvvv>&pid_<pppp>#<instance>#{6bdd1fc6-810f-11d0-bec7-08002be2092f}
// This is the only place that builds or takes such a path apart, so the driver, the service and the device
// back ends always agree on them. Besides the strict parser there are readings of a path's text that look
// for their marks anywhere in it and do not check its form: the suite names objects and matches devices by
// those rules, which accept paths the parser refuses.
namespace plat {

// The imaging device interface class.
inline constexpr GUID GUID_DEVINTERFACE_IMAGE{
    0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};

struct UsbInterfaceId {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string instance;  // never holds '#' or '\'

    friend bool operator==(const UsbInterfaceId&, const UsbInterfaceId&) = default;
};

// The path of a device's imaging interface (lower-case hex ids and class id). Empty when the instance is
// empty or holds a '#' or '\', which would make the path ambiguous.
PLAT_API std::u16string makeDeviceInterfacePath(const UsbInterfaceId& id);

// Takes a path of that form apart (ids and class in either case); nothing for any other text.
PLAT_API std::optional<UsbInterfaceId> parseDeviceInterfacePath(std::u16string_view path);

// From the first "vid_" up to, not including, the first "#{6bdd1fc6-810f-11d0-bec7-08002be2092f}" (both in
// either case): the ids and the instance as the path spells them. Nothing when either is missing or the
// class comes first.
PLAT_API std::optional<std::u16string_view> idsAndInstanceText(std::u16string_view path);

// Of the text from the first "pid_" (case-sensitive) on, the part after its first '#' up to the next '#'.
// Nothing when there is no "pid_" or no '#' after it.
PLAT_API std::optional<std::u16string_view> instanceAfterProductId(std::u16string_view path);

// The hexadecimal digits (either case) right after the first "pid_" (case-sensitive), as a 32-bit number
// (0 when no digit follows). Nothing when there is no "pid_".
PLAT_API std::optional<std::uint32_t> productIdAfterFirstPid(std::u16string_view path);

struct UsbIds {
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;

    friend bool operator==(const UsbIds&, const UsbIds&) = default;
};

// The ids read from the 17 characters that start at the first "vid_": "vid_", hexadecimal digits, "&pid_",
// hexadecimal digits (at least one each, letters and digits in either case), anything after them ignored.
// Nothing when there is no "vid_" or those characters have another form.
PLAT_API std::optional<UsbIds> usbIdsAtFirstVid(std::u16string_view path);

// Whether the text holds `mark` followed by `id` as (at least) four lower-case hexadecimal digits, as in
// "vid_e9d2": a plain, case-sensitive search.
PLAT_API bool holdsUsbIdText(std::u16string_view path, std::u16string_view mark, std::uint32_t id);

// The imaging interface path of a device whose USB device interface name is `name`
// ("\??\USB#VID_...#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"): "\\?" and the name from its first "\USB" or
// "\usb" on, lower-cased, with every USB device interface class turned into the imaging class. Empty when
// the name has neither.
PLAT_API std::u16string imagingPathOfUsbInterfaceName(std::u16string_view name);

}  // namespace plat
