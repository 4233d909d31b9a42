/*
 * Builds the scanner's pictures from the module's resources: two cells cut from a bitmap strip
 * through a temporary image list, or a 48-pixel icon, wrapped in an icon picture that takes over
 * the icon. Each handle lives in a Unique owner with its traits, so every early return releases
 * what was made.
 */
#include "qz4hal/presentation.h"

#include "platform/base/hresult.h"
#include "platform/base/last_error.h"
#include "platform/base/unique.h"
#include "platform/graphics/images.h"

namespace {

struct IconTraits {
    static plat::HICON invalid() { return nullptr; }
    static void close(plat::HICON icon) { plat::DestroyIcon(icon); }
};
struct BitmapTraits {
    static plat::HBITMAP invalid() { return nullptr; }
    static void close(plat::HBITMAP bitmap) { plat::DeleteObject(bitmap); }
};
struct ImageListTraits {
    static plat::HIMAGELIST invalid() { return nullptr; }
    static void close(plat::HIMAGELIST list) { plat::ImageList_Destroy(list); }
};
using UniqueIcon = plat::Unique<plat::HICON, IconTraits>;
using UniqueBitmap = plat::Unique<plat::HBITMAP, BitmapTraits>;
using UniqueImageList = plat::Unique<plat::HIMAGELIST, ImageListTraits>;

constexpr int kCell = 36;
constexpr int kIconSide = 48;

// The failed call's error, read before anything else can change it.
plat::HRESULT lastFailure() {
    const plat::DWORD error = plat::GetLastError();
    // Some failing calls set no error code; E_FAIL keeps such a failure from reading as success.
    return error ? plat::HRESULT_FROM_WIN32(error) : plat::E_FAIL;
}

// Cell `index` of the strip, white made transparent, through an image list that is gone on return.
plat::HRESULT cellIcon(plat::HINSTANCE module, int index, UniqueIcon& icon) {
    // Cells are 36 x 36 with a mask, so a strip 72 pixels wide gives cells 0 and 1.
    UniqueImageList list(plat::ImageList_Create(kCell, kCell, plat::ILC_COLOR32 | plat::ILC_MASK, 2, 0));
    if (!list) return lastFailure();
    {
        UniqueBitmap strip(plat::LoadBitmapW(module, plat::MAKEINTRESOURCEW(IDB_KDX_PRESENTATION)));
        if (!strip) return lastFailure();
        // The list keeps its own copy of the added images, so the strip is destroyed at the end of
        // this block while the list is still used.
        if (plat::ImageList_AddMasked(list.get(), strip.get(), plat::RGB(0xFF, 0xFF, 0xFF)) < 0)
            return lastFailure();
    }
    // The icon made from the list is separate from it, so it outlives the list destroyed on
    // return.
    icon.reset(plat::ImageList_GetIcon(list.get(), index, plat::ILD_TRANSPARENT));
    return icon ? plat::S_OK : lastFailure();
}

}  // namespace

plat::HRESULT LoadPresentationPicture(plat::ULONG index, plat::IPicture** picture, plat::HINSTANCE module) {
    if (!picture) return plat::E_POINTER;
    *picture = nullptr;
    if (index > 2) return plat::E_INVALIDARG;
    UniqueIcon icon;
    if (index < 2) {
        if (const plat::HRESULT hr = cellIcon(module, static_cast<int>(index), icon); plat::FAILED(hr))
            return hr;
    } else {
        icon.reset(static_cast<plat::HICON>(
            plat::LoadImageW(module, plat::MAKEINTRESOURCEW(IDI_KDX_PRESENTATION), plat::IMAGE_ICON,
                             kIconSide, kIconSide, plat::LR_DEFAULTCOLOR)));
        if (!icon) return lastFailure();
    }
    plat::PICTDESC description{};
    description.cbSizeofstruct = sizeof(description);
    description.picType = plat::PICTYPE_ICON;
    description.icon.hicon = icon.get();
    const plat::HRESULT hr = plat::OleCreatePictureIndirect(&description, plat::IID_IPicture, plat::TRUE,
                                                            reinterpret_cast<void**>(picture));
    // The picture owns the icon from here; on failure the owner below still destroys it.
    if (plat::SUCCEEDED(hr)) (void)icon.release();
    return hr;
}
