#pragma once
#include <cstdint>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"
#include "platform/graphics/images.h"

// A picture object over an icon, as a component hands one to its host: the host asks for the handle, the
// type and the size in HIMETRIC units (hundredths of a millimetre, at 96 dots per inch here). Only icon
// pictures are made, and nothing is drawn: every other operation answers E_NOTIMPL.
namespace plat {

// A handle as a picture hands it out: pointer-wide, since handles here are addresses.
using OLE_HANDLE = std::uintptr_t;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;

inline constexpr std::int16_t PICTYPE_UNINITIALIZED = -1;
inline constexpr std::int16_t PICTYPE_NONE = 0;
inline constexpr std::int16_t PICTYPE_BITMAP = 1;
inline constexpr std::int16_t PICTYPE_METAFILE = 2;
inline constexpr std::int16_t PICTYPE_ICON = 3;
inline constexpr std::int16_t PICTYPE_ENHMETAFILE = 4;

// What a picture is made of: `cbSizeofstruct` is sizeof(PICTDESC), `picType` PICTYPE_ICON with `icon`.
struct PICTDESC {
    UINT cbSizeofstruct;
    UINT picType;
    union {
        struct {
            HBITMAP hbitmap;
            HANDLE hpal;
        } bmp;
        struct {
            HICON hicon;
        } icon;
    };
};

struct IPicture : IUnknown {
    virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
    virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(std::int16_t* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    virtual HRESULT Render(void* dc, LONG x, LONG y, LONG width, LONG height, OLE_XPOS_HIMETRIC sourceX,
                           OLE_YPOS_HIMETRIC sourceY, OLE_XSIZE_HIMETRIC sourceWidth,
                           OLE_YSIZE_HIMETRIC sourceHeight, const void* bounds) = 0;
    virtual HRESULT set_hPal(OLE_HANDLE palette) = 0;
    virtual HRESULT get_CurDC(void** dc) = 0;
    virtual HRESULT SelectPicture(void* dcIn, void** dcOut, OLE_HANDLE* bitmapOut) = 0;
    virtual HRESULT get_KeepOriginalFormat(BOOL* keep) = 0;
    virtual HRESULT put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT PictureChanged() = 0;
    virtual HRESULT SaveAsFile(IUnknown* stream, BOOL saveMemCopy, LONG* size) = 0;
    virtual HRESULT get_Attributes(DWORD* attributes) = 0;

  protected:
    ~IPicture() = default;
};

inline constexpr IID IID_IPicture{
    0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

template <>
struct InterfaceId<IPicture> {
    static constexpr const IID& value = IID_IPicture;
};

// A picture of the icon in `description`, answered as `iid` (IPicture or IUnknown). With `own` the
// picture destroys the icon at its last Release; without, the caller keeps it alive as long as the picture.
// E_POINTER for a null `object`; E_INVALIDARG for a null description, a wrong cbSizeofstruct or a handle
// that is no live icon; E_NOTIMPL for any picture type but PICTYPE_ICON; E_NOINTERFACE for another `iid`.
// `*object` is null on failure, and the icon then stays the caller's. Any thread.
PLAT_API HRESULT OleCreatePictureIndirect(PICTDESC* description, const IID& iid, BOOL own, void** object);

// Pixels in HIMETRIC units at 96 dots per inch, rounded to the nearest.
constexpr LONG himetricFromPixels(LONG pixels) {
    const long long scaled = static_cast<long long>(pixels) * 2540;
    return static_cast<LONG>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

}  // namespace plat
