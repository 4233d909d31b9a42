/*
 * Wraps a live icon handle in an IPicture that reports the handle, the icon type and the icon's
 * size in HIMETRIC. OleCreatePictureIndirect checks the description and the handle, reads the
 * icon's pixel size once, and hands out the new object through QueryInterface. The picture keeps
 * the handle and, when it owns it, destroys the icon in its destructor.
 */
#include "platform/graphics/picture.h"

#include "platform/com/com_object.h"

namespace plat {
namespace {

class IconPicture final : public Object<IPicture> {
  public:
    // `width` and `height` are the icon's pixels at creation and are never read from the icon
    // again.
    IconPicture(HICON icon, int width, int height, bool own)
        : icon_(icon), width_(width), height_(height), own_(own) {}

    HRESULT get_Handle(OLE_HANDLE* handle) override {
        if (!handle) return E_POINTER;
        *handle = reinterpret_cast<OLE_HANDLE>(icon_);
        return S_OK;
    }
    HRESULT get_Type(std::int16_t* type) override {
        if (!type) return E_POINTER;
        *type = PICTYPE_ICON;
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = himetricFromPixels(width_);
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = himetricFromPixels(height_);
        return S_OK;
    }

    HRESULT get_hPal(OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT Render(void*, LONG, LONG, LONG, LONG, OLE_XPOS_HIMETRIC, OLE_YPOS_HIMETRIC, OLE_XSIZE_HIMETRIC,
                   OLE_YSIZE_HIMETRIC, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT set_hPal(OLE_HANDLE) override { return E_NOTIMPL; }
    HRESULT get_CurDC(void**) override { return E_NOTIMPL; }
    HRESULT SelectPicture(void*, void**, OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT get_KeepOriginalFormat(BOOL*) override { return E_NOTIMPL; }
    HRESULT put_KeepOriginalFormat(BOOL) override { return E_NOTIMPL; }
    HRESULT PictureChanged() override { return E_NOTIMPL; }
    HRESULT SaveAsFile(IUnknown*, BOOL, LONG*) override { return E_NOTIMPL; }
    HRESULT get_Attributes(DWORD*) override { return E_NOTIMPL; }

  private:
    // Private, so the picture ends only through its reference count; without `own` the icon is
    // left alive.
    ~IconPicture() override {
        if (own_) DestroyIcon(icon_);
    }

    const HICON icon_;
    const int width_;
    const int height_;
    const bool own_;
};

}  // namespace

HRESULT OleCreatePictureIndirect(PICTDESC* description, const IID& iid, BOOL own, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!description || description->cbSizeofstruct != sizeof(PICTDESC)) return E_INVALIDARG;
    if (description->picType != static_cast<UINT>(PICTYPE_ICON)) return E_NOTIMPL;
    // The handle must be a live icon; its pixels give the picture's size.
    const auto pixels = iconPixels(description->icon.hicon);
    if (!pixels) return E_INVALIDARG;
    if (iid != IID_IPicture && iid != IID_IUnknown) return E_NOINTERFACE;
    // The interface is checked above, so the query below cannot fail and release an icon it was given.
    IconPicture* picture = nullptr;
    // An allocation failure leaves the icon with the caller, since no picture took it.
    try {
        picture = new IconPicture(description->icon.hicon, pixels->width, pixels->height, own != FALSE);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // A reference is held across the query so the picture stays alive while it runs; after the
    // Release, the reference the query put in `*object` keeps it.
    IUnknown* identity = picture->inner();
    identity->AddRef();
    const HRESULT hr = identity->QueryInterface(iid, object);
    identity->Release();
    return hr;
}

}  // namespace plat
