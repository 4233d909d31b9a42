/*
 * Maps each known folder to its fixed virtual path, either by enum value for knownFolderPath or by
 * shell folder id for SHGetFolderPathW. Both read the one kKnownFolders table, so the two look-ups
 * always agree.
 */
#include "platform/files/known_folders.h"

#include "platform/files/prefix.h"

namespace plat {
namespace {

// Every known folder once: its shell id and its path.
struct KnownFolderEntry {
    KnownFolder folder;
    int csidl;
    std::u16string_view path;
};
constexpr KnownFolderEntry kKnownFolders[] = {
    {KnownFolder::Windows, CSIDL_WINDOWS, u"C:\\Windows"},
    {KnownFolder::System, CSIDL_SYSTEM, u"C:\\Windows\\System32"},
    {KnownFolder::CommonAppData, CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
    {KnownFolder::PublicDocuments, CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
    {KnownFolder::ProgramFiles, CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
    {KnownFolder::ProgramFilesX86, CSIDL_PROGRAM_FILESX86, u"C:\\Program Files (x86)"},
    {KnownFolder::CommonFiles, CSIDL_PROGRAM_FILES_COMMON, u"C:\\Program Files\\Common Files"},
    {KnownFolder::CommonFilesX86, CSIDL_PROGRAM_FILES_COMMONX86, u"C:\\Program Files (x86)\\Common Files"},
};

}  // namespace

// A linear scan of the table; an enum value missing from it gives an empty string.
std::u16string knownFolderPath(KnownFolder folder) {
    for (const KnownFolderEntry& e : kKnownFolders)
        if (e.folder == folder) return std::u16string(e.path);
    return {};
}

HRESULT SHGetFolderPathW(void* /*window*/, int csidl, HANDLE /*token*/, DWORD /*flags*/, char16_t* path) {
    if (!path) return E_INVALIDARG;
    // The create flag is stripped before matching, so CSIDL_SYSTEM | CSIDL_FLAG_CREATE (0x8025)
    // still finds System; the flag then lays out the whole prefix with createPrefix, not only this
    // folder.
    const int id = csidl & ~CSIDL_FLAG_CREATE;
    for (const KnownFolderEntry& e : kKnownFolders) {
        // An unknown id gives E_INVALIDARG even when the prefix is unknown.
        if (e.csidl != id) continue;
        if (prefixRoot().empty()) return E_FAIL;
        if ((csidl & CSIDL_FLAG_CREATE) && createPrefix(prefixRoot()) != 0) return E_FAIL;
        e.path.copy(path, e.path.size());
        path[e.path.size()] = 0;
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace plat
