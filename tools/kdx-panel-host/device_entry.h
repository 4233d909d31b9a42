#pragma once
#include <optional>
#include <string>

// What the panel's hosts read from a scanner's device key (under the still-image class key of HKLM).
struct DeviceEntry {
    std::u16string configUi;     // CONFIG_UI: the panel library
    std::u16string inprocClsid;  // INPROC_CLSID: the in-process class the pages get their HAL from
    std::u16string halClsid;     // HAL_CLSID: the service class the pages open
    std::u16string friendlyName;
};

// The entry of the device key `key` ("0000"); nothing, with the reason in `error`, when the key or one of
// CONFIG_UI, INPROC_CLSID and HAL_CLSID cannot be read.
std::optional<DeviceEntry> ReadDeviceEntry(const std::u16string& key, std::string& error);
