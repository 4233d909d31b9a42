#pragma once
#include <string>
#include <vector>
#include "platform/registry/unique_key.h"
#include "support/suite_types.h"

struct DiagFeatureLevel;

// One open registry key, closed with its owner, with the few typed reads and writes the diagnostics
// configuration needs. Every call returns 0 or the registry's error code. Owner thread only.
class RegistryKey final {
  public:
    LONG Open(plat::HKEY parent, const std::u16string& subKey, plat::REGSAM access);
    // Opens the key for reading and writing, creating it and the missing keys above it.
    LONG Create(plat::HKEY parent, const std::u16string& subKey);
    void Close();
    plat::HKEY get() const { return m_hKey.get(); }

    bool HasValue(const std::u16string& name) const;
    // A REG_DWORD of exactly four bytes; anything else answers ERROR_INVALID_DATA (13).
    LONG GetDword(const std::u16string& name, DWORD& value) const;
    // A REG_SZ or REG_EXPAND_SZ, without its terminator; anything else answers 13.
    LONG GetString(const std::u16string& name, std::u16string& value) const;
    LONG SetDword(const std::u16string& name, DWORD value) const;
    // Stored with its terminator, as the platform stores strings.
    LONG SetString(const std::u16string& name, const std::u16string& value) const;
    // A value with no data: its name is the record.
    LONG SetNone(const std::u16string& name) const;
    LONG DeleteValue(const std::u16string& name) const;

    // Names in the store's order: values in the order first written, subkeys by name.
    LONG ValueNames(std::vector<std::u16string>& names) const;
    LONG SubkeyNames(std::vector<std::u16string>& names) const;
    // Every REG_DWORD value with its data; values of other types are skipped.
    LONG DwordValues(std::vector<DiagFeatureLevel>& values) const;

  private:
    plat::UniqueKey m_hKey;
};
