#pragma once
#include <string>
#include <vector>
#include "hal/service/zrn_hal_kdx_service_module.h"
#include "platform/base/message_box.h"
#include "platform/registry/registry.h"
#include "tests/testing/hooked_lines.h"

namespace kdx::testing {

// The service's module object with its own path injected, as an installed copy of that name would have it.
class ServiceTestModule final : public CZRNHALKDXServiceModule {
  public:
    explicit ServiceTestModule(std::u16string ownPath) : ownPath_(std::move(ownPath)) {}

    plat::DWORD GetModuleFileName(char16_t* buffer, plat::DWORD size) override {
        const std::size_t length = std::min<std::size_t>(ownPath_.size(), size - 1);
        std::copy_n(ownPath_.begin(), length, buffer);
        buffer[length] = 0;
        return ownPath_.size() >= size ? size : static_cast<plat::DWORD>(length);
    }

  private:
    std::u16string ownPath_;
};

inline constexpr char16_t kDeviceKey0003[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0003";

// Writes one value of that type with exactly these bytes into HKLM\<key>, creating the key.
inline void SetRawValue(const std::u16string& key, const char16_t* name, plat::DWORD type,
                        const std::vector<plat::BYTE>& bytes) {
    plat::HKEY handle = nullptr;
    plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr,
                          &handle, nullptr);
    plat::RegSetValueExW(handle, name, 0, type, bytes.data(), static_cast<plat::DWORD>(bytes.size()));
    plat::RegCloseKey(handle);
}

// The bytes of a text with its terminator.
inline std::vector<plat::BYTE> TextBytes(std::u16string_view text) {
    const auto* data = reinterpret_cast<const plat::BYTE*>(text.data());
    std::vector<plat::BYTE> bytes(data, data + text.size() * sizeof(char16_t));
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Collects the message boxes shown while it lives.
using MessageBoxes = HookedLines<&plat::setMessageBoxHook>;

}  // namespace kdx::testing
