#pragma once
#include <QList>
#include <string>
#include "hal/contract/izrnhal.h"
#include "panel/page_changed_callback.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"

class RJScannerQTModule;

// The page host behind the property-sheet exports: the pages a sheet host asked for, the one HAL they
// share, and the Qt application the library made when the host had none. One object per process, made when
// the library is loaded. The translators are the panel's (PanelTranslations). User-interface thread only.
class CHWPropPageHost {
  public:
    CHWPropPageHost() = default;
    CHWPropPageHost(const CHWPropPageHost&) = delete;
    CHWPropPageHost& operator=(const CHWPropPageHost&) = delete;
    // Releases the HAL still held; modules never destroyed stay.
    ~CHWPropPageHost();

    int GetPageCount() const { return m_nPageCount; }
    // The translated name of a page type as a new BSTR into `*name`; 0 (name untouched) for other types.
    int GetPageName(int type, plat::BSTR* name);
    // One page of `type` inside the sheet's page window; 1 when a page was made.
    int CreatePage(int type, void* hostInstance, plat::HWND pageWindow, void* user, const char16_t* classId,
                   const char16_t* halClsid, PageChangedCallback callback);
    // Stores every live page of `type`, in creation order; always 1.
    int ApplyChanges(int type);
    // Destroys the oldest page of `type`, or every page in the destroy-all mode of an old shell; the last
    // page closes the scanner and tears down the library's Qt application.
    void DestroyPages(int type);

    // Makes sure a Qt application exists and the translators are loaded.
    void LoadTranslations();

    const QList<RJScannerQTModule*>& Pages() const { return m_pages; }
    plat::IZRNHAL* SharedHal() const { return m_pHAL.get(); }
    bool OwnsApplication() const { return m_bQtAppCreated != 0; }

  private:
    // Connects the shared HAL when there is none: false when the scanner does not open.
    bool ConnectHal(const char16_t* classId, const char16_t* halClsid);
    // Deletes the library's Qt application, when it owns one, with the translations it loaded.
    void TearDownApplication();
    void ReleaseHal();

    unsigned char m_bQtAppCreated = 0;
    QList<RJScannerQTModule*> m_pages;
    plat::ComPtr<plat::IZRNHAL> m_pHAL;
    int m_nPageCount = 3;
};

// The process's page host.
CHWPropPageHost& PageHost();
// The library's detach step: the translations are unloaded.
void DetachPanelLibrary();

// Tests choose the executable path the destroy-all rule reads; empty gives the process's own again.
void SetExecutablePathForTesting(const std::u16string& path);
