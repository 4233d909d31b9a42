#pragma once
#include <string>
#include <string_view>
#include "platform/base/ascii_case.h"
#include "platform/base/types.h"
#include "support/device_class_key.h"

// The fixed parts of every service instance's identity; the per-instance class and application ids are
// the rows of ZRNHALInstanceTable (hal/contract/hal_definitions.h).

// The library id of ZRNHALKDXServiceLib, the type library of the ten classes ZRNHALKDX_0 to ZRNHALKDX_9.
inline constexpr char16_t LIBID_ZRNHALKDXServiceLib[] = u"{3666A89B-066A-45F1-8B15-E059A39BC64B}";
inline constexpr char16_t kZRN_HAL_CATEGORY_ID[] = u"{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}";
inline constexpr char16_t kSHORT_NAME[] = u"KDX";
inline constexpr char16_t kLLDFileName[] = u"KDXJ.dll";

// The path (under HKLM) of the device key `key4` of the still-image class, with the class GUID in lower
// case: from its '{' on, it is the driver key name the USB topology lists the device under.
inline std::u16string ServiceDeviceKeyPath(std::u16string_view key4) {
    return std::u16string(kDeviceClassesKey) + plat::asciiLowered(kStillImageClassGuid) + u"\\" +
           std::u16string(key4);
}

// The diagnostics names of the service process.
inline constexpr char16_t kDiagnosticsApplication[] = u"Brantomel";
inline constexpr char16_t kDiagnosticsModule[] = u"KDXHAL";
