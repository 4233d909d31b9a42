#include "panel/hw_prop_page_exports.h"

#include "panel/hw_prop_page_host.h"

namespace {

// The library's entry point: nothing on attach; on detach the translations go. Made after the page host,
// so it runs before the host's destructor.
struct LibraryEntry {
    LibraryEntry() { PageHost(); }
    ~LibraryEntry() { DetachPanelLibrary(); }
};
const LibraryEntry g_entry;

}  // namespace

int GetHWPPCount() {
    return PageHost().GetPageCount();
}

int GetHWPPName(int type, plat::BSTR* name) {
    return PageHost().GetPageName(type, name);
}

int CreateHWPropPage(int type, plat::HINSTANCE hostInstance, plat::HWND pageWindow, void* user,
                     const char16_t* classId, const char16_t* halClsid, PageChangedCallback callback) {
    return PageHost().CreatePage(type, hostInstance, pageWindow, user, classId, halClsid, callback);
}

int ApplyChanges(int type) {
    return PageHost().ApplyChanges(type);
}

void DestroyHWPropPage(int type) {
    PageHost().DestroyPages(type);
}
