#pragma once
#include <string_view>

// The service's two registrar scripts, in the registrar's syntax (platform/com/registrar.h), by their
// resource ids in the "REGISTRY" type.

// 101, the application id; replacements APPID and HAL_NAME. The AppID key itself is never removed.
extern const std::u16string_view kRegistryAppIdScript;
// 102, the class of this instance; replacements SHORT_NAME, INSTANCE_NUMBER, APPID, HAL_CLSID, TLB_ID,
// MODULE and ZRN_HAL_CATEGORY_ID. The class key is replaced whole on registration.
extern const std::u16string_view kRegistryClassScript;

inline constexpr int IDR_APPID_REGISTRY = 101;
inline constexpr int IDR_CLASS_REGISTRY = 102;
