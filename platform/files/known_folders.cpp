#include "platform/files/known_folders.h"

#include <sys/stat.h>
#include "platform/files/native_file.h"
#include "platform/files/prefix.h"

namespace plat {

std::u16string knownFolderPath(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Windows:
            return u"C:\\Windows";
        case KnownFolder::System:
            return u"C:\\Windows\\System32";
        case KnownFolder::CommonAppData:
            return u"C:\\ProgramData";
        case KnownFolder::PublicDocuments:
            return u"C:\\Users\\Public\\Documents";
        case KnownFolder::ProgramFiles:
            return u"C:\\Program Files";
        case KnownFolder::ProgramFilesX86:
            return u"C:\\Program Files (x86)";
        case KnownFolder::CommonFiles:
            return u"C:\\Program Files\\Common Files";
        case KnownFolder::CommonFilesX86:
            return u"C:\\Program Files (x86)\\Common Files";
    }
    return {};
}

HRESULT SHGetFolderPathW(void* /*window*/, int csidl, HANDLE /*token*/, DWORD /*flags*/, char16_t* path) {
    if (!path) return E_INVALIDARG;
    struct Entry {
        int csidl;
        KnownFolder folder;
    };
    static constexpr Entry kTable[] = {
        {CSIDL_WINDOWS, KnownFolder::Windows},
        {CSIDL_SYSTEM, KnownFolder::System},
        {CSIDL_COMMON_APPDATA, KnownFolder::CommonAppData},
        {CSIDL_COMMON_DOCUMENTS, KnownFolder::PublicDocuments},
        {CSIDL_PROGRAM_FILES, KnownFolder::ProgramFiles},
        {CSIDL_PROGRAM_FILESX86, KnownFolder::ProgramFilesX86},
        {CSIDL_PROGRAM_FILES_COMMON, KnownFolder::CommonFiles},
        {CSIDL_PROGRAM_FILES_COMMONX86, KnownFolder::CommonFilesX86},
    };
    const int id = csidl & ~CSIDL_FLAG_CREATE;
    for (const Entry& e : kTable) {
        if (e.csidl != id) continue;
        if (prefixRoot().empty()) return E_FAIL;
        const std::u16string text = knownFolderPath(e.folder);
        if (csidl & CSIDL_FLAG_CREATE) {
            if (createPrefix(prefixRoot()) != 0) return E_FAIL;
        }
        text.copy(path, text.size());
        path[text.size()] = 0;
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace plat
