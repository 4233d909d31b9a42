#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/registry/registry_store.h"

// What one open key shows: a plain key of the store, or a key of the merged Classes view, which stands
// for the same path below HKCU\Software\Classes (the user layer) and HKLM\Software\Classes (the machine
// layer). The merged view is resolved by path on every call, so a layer created or deleted by another
// process is seen at once. Results are 0 or platform error numbers as in registry_store.h.
namespace plat::detail {

class RegistryView final {
  public:
    static RegistryView plain(std::shared_ptr<RegistryStore> store, KeyId key);
    static RegistryView classesRoot(std::shared_ptr<RegistryStore> store);

    DWORD open(std::span<const std::u16string> names, RegistryView& sub) const;
    DWORD create(std::span<const std::u16string> names, RegistryView& sub, bool& created) const;

    DWORD getValue(std::u16string_view name, StoredValue& value) const;
    DWORD setValue(std::u16string_view name, DWORD type, std::span<const BYTE> data) const;
    DWORD deleteValue(std::u16string_view name) const;

    DWORD subkeyNames(std::vector<std::u16string>& names) const;
    DWORD values(std::vector<StoredValue>& values) const;

    DWORD deleteKey(std::span<const std::u16string> names) const;
    // With no names, everything below this key goes and the key stays.
    DWORD deleteTree(std::span<const std::u16string> names) const;

  private:
    struct Layers {
        std::optional<KeyId> user;
        std::optional<KeyId> machine;
    };
    DWORD layers(const std::vector<std::u16string>& path, Layers& found) const;
    std::vector<std::u16string> joined(std::span<const std::u16string> names) const;

    std::shared_ptr<RegistryStore> store_;
    bool merged_ = false;
    KeyId key_ = 0;                            // plain key
    std::vector<std::u16string> classesPath_;  // merged view: the path below Software\Classes
};

}  // namespace plat::detail
