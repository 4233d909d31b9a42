#pragma once
#include <QtGlobal>
#include "panel/page_changed_callback.h"
#include "platform/com/bstr.h"
#include "platform/files/module.h"

// The panel's property-sheet entry points, exported by these plain names. A sheet host calls them on its
// user-interface thread in this order: the count, the name of each type, one page per type it shows, the
// apply of each type when the user applies, one destroy per page made when the sheet closes.
extern "C" {
// 3: the page types 0 (device details), 1 (driver options) and 2 (scan-and-send options).
Q_DECL_EXPORT int GetHWPPCount();
// A new BSTR (the caller's) with the translated name of `type` and 1; 0 for other types.
Q_DECL_EXPORT int GetHWPPName(int type, plat::BSTR* name);
// One page inside `pageWindow`, whose parent is the sheet; the HAL comes from the class `classId` opened on
// the device of `halClsid`. 1 when a page was made.
Q_DECL_EXPORT int CreateHWPropPage(int type, plat::HINSTANCE hostInstance, plat::HWND pageWindow, void* user,
                                   const char16_t* classId, const char16_t* halClsid,
                                   PageChangedCallback callback);
// Stores every page of `type`; always 1.
Q_DECL_EXPORT int ApplyChanges(int type);
Q_DECL_EXPORT void DestroyHWPropPage(int type);
}

using GetHWPPCountFunction = decltype(&GetHWPPCount);
using GetHWPPNameFunction = decltype(&GetHWPPName);
using CreateHWPropPageFunction = decltype(&CreateHWPropPage);
using ApplyChangesFunction = decltype(&ApplyChanges);
using DestroyHWPropPageFunction = decltype(&DestroyHWPropPage);
