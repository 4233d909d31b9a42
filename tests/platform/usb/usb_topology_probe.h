#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include "platform/devices/device_key.h"
#include "platform/registry/unique_key.h"
#include "platform/usb/usb_topology.h"

// What the topology tests ask of a tree and put in the registry for it.
namespace kdx::testing {

// The extended connection information of `port`, or nothing when the hub refuses it.
inline std::optional<plat::UsbNodeConnectionInformationEx> connectionOf(plat::UsbHub& hub, plat::ULONG port) {
    plat::UsbNodeConnectionInformationEx info;
    info.setConnectionIndex(port);
    if (!hub.getNodeConnectionInformationEx(info)) return std::nullopt;
    return info;
}

// The device key `key` ("0005") naming the interface path `interfacePath`, as the installer writes it.
inline void storeDeviceKey(const char16_t* key, const std::u16string& interfacePath) {
    plat::UniqueKey opened;
    const std::u16string path = std::u16string(plat::kImageClassKeyPath) + u"\\" + key;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, opened.out(), nullptr),
              0);
    ASSERT_EQ(plat::RegSetValueExW(opened.get(), u"SymbolicName", 0, plat::REG_SZ,
                                   reinterpret_cast<const plat::BYTE*>(interfacePath.c_str()),
                                   static_cast<plat::DWORD>((interfacePath.size() + 1) * 2)),
              0);
}

}  // namespace kdx::testing
