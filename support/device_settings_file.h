#pragma once
#include <string>
#include <string_view>

// The device settings file DeviceSettings.set, shared by the driver, the service and the panel: an INI
// file in the maker's Settings folder of the public documents, one section per device (its friendly name)
// or product, integer keys. Every call is one private-profile call; the file is shared without a lock of
// ours, as each call is atomic in itself. Any thread.
//
// A section name holding ']' or a line break cannot be written as a section header: reads of it answer
// the default and writes fail, so a friendly name never reaches another section.
class CDeviceSettingsFile final {
  public:
    // Builds the path: <CommonDocuments>\Brantomel\Settings\DeviceSettings.set, creating both folders
    // (failures ignored); "C:\Users\Public\DeviceSettings.set" when the documents folder is unknown.
    explicit CDeviceSettingsFile(std::u16string_view section);

    // The key's integer. A missing key (read as the text "NONE") is written with the default first; a
    // text that does not start with a number answers the default.
    int GetInt(const char16_t* key, int defaultValue) const;
    // Writes "%i" of the value; false when the file cannot be written.
    bool SetInt(const char16_t* key, int value) const;

    const std::u16string& GetPath() const { return m_strPath; }

  private:
    bool SectionUsable() const;

    std::u16string m_strSection;
    std::u16string m_strPath;
};
