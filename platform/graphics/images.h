#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/files/module.h"
#include "platform/files/resource_table.h"
#include "platform/graphics/gdi_objects.h"

// Colour pictures: bitmaps and icons loaded from a module's resources, image lists that cut a strip of
// pictures into cells with a mask colour, and icons taken out of them. No text and no device contexts.
//
// A "BITMAP" resource holds a BMP file; an "ICON" resource holds an icon file (the group of its images),
// since the resource compiler keeps files as they are. Pictures of 1, 4, 8, 24 and 32 bits per pixel,
// uncompressed, are read; every size, offset and count in the data is checked against the data's end, and
// anything that does not fit is refused (ERROR_INVALID_DATA), never read past. Handles may be made,
// used and deleted on any thread; a stale or made-up handle is answered with a failure.
namespace plat {

struct GdiIcon;
struct GdiImageList;
using HICON = GdiIcon*;
using HIMAGELIST = GdiImageList*;
using COLORREF = DWORD;

// A colour as 0x00BBGGRR.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | static_cast<COLORREF>(green) << 8 | static_cast<COLORREF>(blue) << 16;
}

inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;

inline constexpr UINT ILC_MASK = 0x1;
inline constexpr UINT ILC_COLOR = 0x0;
inline constexpr UINT ILC_COLOR4 = 0x4;
inline constexpr UINT ILC_COLOR8 = 0x8;
inline constexpr UINT ILC_COLOR16 = 0x10;
inline constexpr UINT ILC_COLOR24 = 0x18;
inline constexpr UINT ILC_COLOR32 = 0x20;
inline constexpr UINT ILD_NORMAL = 0x0;
inline constexpr UINT ILD_TRANSPARENT = 0x1;

// The bitmap resource `name` (an integer id, MAKEINTRESOURCEW) of `module`. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is none (named resources are not kept), ERROR_INVALID_HANDLE for
// a module that is not loaded, ERROR_INVALID_DATA when the data is no readable BMP file. Delete the bitmap
// with DeleteObject.
PLAT_API HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);

// IMAGE_BITMAP: as LoadBitmapW (`width` and `height` must be 0). IMAGE_ICON: the image of icon group `name`
// that fits width x height best (the same size at the most bits, else the nearest larger, else the
// largest), scaled to that size when it differs; 0 x 0 is the first image's size, or 32 x 32 with
// LR_DEFAULTSIZE. Flags other than LR_DEFAULTCOLOR and LR_DEFAULTSIZE, and negative sizes, give
// ERROR_INVALID_PARAMETER; the other failures are LoadBitmapW's. Destroy an icon with DestroyIcon.
PLAT_API HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags);

// FALSE with ERROR_INVALID_ICON_HANDLE for a handle that is no live icon.
PLAT_API BOOL DestroyIcon(HICON icon);

// An empty list of width x height cells (each side 1 to 16384, else null with ERROR_INVALID_PARAMETER);
// ILC_MASK gives each image a mask. Pictures are kept at 32 bits whatever depth the flags ask for; the
// initial and growth counts only size storage.
PLAT_API HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
// Cuts the bitmap into cells from the left (as many whole cells as its width holds, rows below the
// bitmap left empty) and appends them; in a list with a mask, pixels of colour `mask` become transparent
// (and black). The index of the first image added, or -1: ERROR_INVALID_HANDLE for a bad list or bitmap,
// ERROR_INVALID_PARAMETER for a bitmap narrower than one cell.
PLAT_API int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
// A new icon of image `index` with its mask (all opaque in a list without masks); ILD_NORMAL and
// ILD_TRANSPARENT give the same icon. Null with ERROR_INVALID_HANDLE for a bad list,
// ERROR_INVALID_PARAMETER for an index outside the list or other flags.
PLAT_API HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// FALSE with ERROR_INVALID_HANDLE for a bad list. Icons taken from the list stay valid.
PLAT_API BOOL ImageList_Destroy(HIMAGELIST list);

// The pixels of a picture: row 0 at the top, each 0xAARRGGBB (alpha 0xFF for pictures without alpha),
// and one byte per pixel that is 1 where the mask lets the background through (empty: no mask).
struct ImagePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    std::vector<std::uint8_t> transparent;
};

// A copy of an icon's or a bitmap's pixels; nothing for a bad handle.
PLAT_API std::optional<ImagePixels> iconPixels(HICON icon);
PLAT_API std::optional<ImagePixels> bitmapPixels(HBITMAP bitmap);

// How many colour bitmaps, icons and image lists this process holds, so a leak shows. Any thread.
struct ImageObjectCounts {
    int bitmaps = 0;
    int icons = 0;
    int imageLists = 0;
    bool operator==(const ImageObjectCounts&) const = default;
};
PLAT_API ImageObjectCounts liveImageObjects();

}  // namespace plat
