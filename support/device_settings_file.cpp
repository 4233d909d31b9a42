/*
 * Reads and writes per-device integers in an INI-style settings file under the common documents
 * folder, one section per CDeviceSettingsFile. The path is resolved once in the constructor.
 * GetInt writes a missing key back with its default, so that after the first read the file holds
 * every key asked for.
 */
#include "support/device_settings_file.h"

#include "platform/base/format.h"
#include "platform/files/known_folders.h"
#include "platform/files/native_file.h"
#include "platform/files/private_profile.h"

namespace {

// Sentinel default that tells a missing key apart from a stored one; a stored value that is
// literally "NONE" is therefore treated as missing too.
constexpr char16_t kMissing[] = u"NONE";

std::u16string SettingsFilePath() {
    char16_t folder[plat::MAX_PATH] = {};
    // If the shared documents folder is not found, a fixed path is used and no folders are
    // created.
    if (plat::FAILED(plat::SHGetFolderPathW(nullptr, plat::CSIDL_COMMON_DOCUMENTS | plat::CSIDL_FLAG_CREATE,
                                            nullptr, plat::SHGFP_TYPE_CURRENT, folder)))
        return u"C:\\Users\\Public\\DeviceSettings.set";
    std::u16string path(folder);
    path += u"\\Brantomel";
    plat::CreateDirectoryW(path.c_str(), nullptr);  // may exist already; a failure shows at the write
    path += u"\\Settings";
    plat::CreateDirectoryW(path.c_str(), nullptr);
    return path + u"\\DeviceSettings.set";
}

}  // namespace

CDeviceSettingsFile::CDeviceSettingsFile(std::u16string_view section)
    : m_strSection(section), m_strPath(SettingsFilePath()) {}

bool CDeviceSettingsFile::SectionUsable() const {
    // A section name containing ']', CR or LF is rejected by both GetInt and SetInt, which then
    // return the default or false.
    return m_strSection.find_first_of(u"]\r\n") == std::u16string::npos;
}

int CDeviceSettingsFile::GetInt(const char16_t* key, int defaultValue) const {
    if (!SectionUsable()) return defaultValue;
    char16_t text[plat::MAX_PATH] = {};
    plat::GetPrivateProfileStringW(m_strSection.c_str(), key, kMissing, text, plat::MAX_PATH,
                                   m_strPath.c_str());
    if (std::u16string_view(text) == kMissing) {
        // Writing the default here records the key in the file; a failed write is ignored and the
        // default is still returned.
        SetInt(key, defaultValue);
        return defaultValue;
    }
    // The text read above is not parsed; GetPrivateProfileIntW reads the key again and converts
    // it, falling back to defaultValue.
    return static_cast<int>(
        plat::GetPrivateProfileIntW(m_strSection.c_str(), key, defaultValue, m_strPath.c_str()));
}

bool CDeviceSettingsFile::SetInt(const char16_t* key, int value) const {
    if (!SectionUsable()) return false;
    const std::u16string text = plat::FormatWC(u"%i", value);
    // The value is written as decimal text; the result is true only if the profile write reports
    // success.
    return plat::WritePrivateProfileStringW(m_strSection.c_str(), key, text.c_str(), m_strPath.c_str()) != 0;
}
