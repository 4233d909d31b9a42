#pragma once
#include "platform/base/types.h"

// The fixed parts of every service instance's identity; the per-instance class and application ids are
// the rows of ZRNHALInstanceTable (hal/contract/hal_definitions.h).

// The library id of ZRNHALKDXServiceLib, the type library of the ten classes ZRNHALKDX_0 to ZRNHALKDX_9.
inline constexpr char16_t LIBID_ZRNHALKDXServiceLib[] = u"{3666A89B-066A-45F1-8B15-E059A39BC64B}";
inline constexpr char16_t kZRN_HAL_CATEGORY_ID[] = u"{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}";
inline constexpr char16_t kSHORT_NAME[] = u"KDX";
inline constexpr char16_t kLLDFileName[] = u"KDXJ.dll";

// The still-image class key; a device's key is this followed by its four-character subkey, under HKLM.
inline constexpr char16_t kDeviceClassKeyPrefix[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";

// The diagnostics names of the service process.
inline constexpr char16_t kDiagnosticsApplication[] = u"Brantomel";
inline constexpr char16_t kDiagnosticsModule[] = u"KDXHAL";
