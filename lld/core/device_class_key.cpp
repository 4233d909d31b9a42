/*
 * Forwards a value lookup by name and device path to FindDeviceKeyValue unchanged.
 */
#include "lld/core/zrn_base_lld.h"

#include "support/device_class_key.h"

std::u16string CZRNBaseLLD::FindDeviceClassKey(std::u16string_view valueName,
                                               std::u16string_view devicePath) {
    return FindDeviceKeyValue(valueName, devicePath);
}
