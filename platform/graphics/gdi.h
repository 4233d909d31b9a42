#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/graphics/gdi_objects.h"

// The drawing calls the suite makes: memory device contexts with one-bit bitmaps, fonts from a
// description, text measured and drawn with FreeType, fonts private to the process, and the bitmap's bits
// read back in the device-independent layout.
//
// Everything is one bit deep: a pixel is white (background) or ink. Drawing is clipped to the selected
// bitmap and coordinates may be negative. A device context and what is selected into it belong to the
// thread that uses them; handles may be created and deleted on any thread. A bad handle or argument makes
// a call answer as the platform's does (a null handle, 0 or FALSE), never a crash.
namespace plat {

struct GdiDeviceContext;
struct GdiFont;
using HDC = GdiDeviceContext*;
using HFONT = GdiFont*;

struct SIZE {
    LONG cx;
    LONG cy;
};

inline constexpr int LF_FACESIZE = 32;

// A font description. A negative height is the character (em) height in pixels, a positive one the cell
// height (ascent + descent), 0 the default size. Weights of 600 and above are bold.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// The cell of a selected font, in pixels: the height is ascent + descent, the internal leading the cell
// less the em height. The other fields of the platform's structure are not offered.
struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;  // always 0
};

// The outline face's own measures of a selected font: the cell, and how far the letters reach above the
// baseline (otmAscent) and below it (otmDescent, negative), from the face's typographic ascender and
// descender, rounded away from the baseline. The other fields of the platform's structure are not offered.
struct OUTLINETEXTMETRICW {
    UINT otmSize;
    TEXTMETRICW otmTextMetrics;
    int otmAscent;
    int otmDescent;
};

inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// A one-bit header and its two palette entries.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[2];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;

inline constexpr int MM_TEXT = 1;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Raster operations: the destination becomes white, black, the source, or source AND destination (with
// 1 for white, so black source pixels ink the destination and white ones leave it).
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCAND = 0x008800C6;

inline constexpr DWORD FR_PRIVATE = 0x10;

// A memory device context with a 1 x 1 bitmap and the default font selected. `compatible` may be null;
// otherwise it must be a live device context. Any thread.
PLAT_API HDC CreateCompatibleDC(HDC compatible);
// Deletes the device context; what is selected into it becomes free to delete. FALSE for a bad handle.
PLAT_API BOOL DeleteDC(HDC dc);
// A white one-bit bitmap of width x height (each 1 to 16384); null for a bad device context or size.
PLAT_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A one-bit bitmap from `bits`: rows top-down, each padded to 2 bytes, most significant bit leftmost,
// 1 white and 0 black; all black when `bits` is null. Only one plane of one bit is made.
PLAT_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// Selects a bitmap or a font; answers what was selected before (null on failure). A bitmap can be
// selected into one device context at a time.
PLAT_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Only MM_TEXT (pixels, y downwards) exists; answers the previous mode, 0 for anything else.
PLAT_API int SetMapMode(HDC dc, int mode);
// TRANSPARENT draws ink only; OPAQUE also whitens each text cell. Answers the previous mode, 0 on failure.
PLAT_API int SetBkMode(HDC dc, int mode);
// Fills the rectangle with WHITENESS or BLACKNESS.
PLAT_API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Copies (SRCCOPY) or ANDs (SRCAND) the source's bitmap into the destination's.
PLAT_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                     DWORD rop);

// A font of the description; the face is resolved when the font is selected. Null for a null description.
PLAT_API HFONT CreateFontIndirectW(const LOGFONTW* description);
// The text's width (the sum of the rounded advances of its characters, no kerning) and the font's cell
// height. A surrogate pair is one character.
PLAT_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// Fills `metrics` (at most `size` bytes, at least the whole structure) for the selected font; answers the
// bytes written, 0 for a bad device context, a short size or a font without a face.
PLAT_API UINT GetOutlineTextMetricsW(HDC dc, UINT size, OUTLINETEXTMETRICW* metrics);
// Copies the family name of the face the selected font is drawn with, which differs from the description's
// face name when the face was substituted, into `faceName` (at most `count` characters with the closing
// 0, cut to fit); answers the characters copied with the 0, 0 on failure.
PLAT_API int GetTextFaceW(HDC dc, int count, LPWSTR faceName);
// Draws the text with the top of its cell at y (the baseline at y + ascent), starting at x.
PLAT_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);

// Makes the faces of a font file (a drive path) known to this process; only FR_PRIVATE is offered.
// Answers the number of faces added, 0 when the file cannot be read as a font. Each add is counted, and
// the file stays known until it has been removed as often. Any thread.
PLAT_API int AddFontResourceExW(LPCWSTR fileName, DWORD flags, void* reserved);
PLAT_API BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD flags, void* reserved);

// Copies `lines` rows from row `start` of the bitmap into `bits` in the device-independent layout (rows
// padded to 4 bytes, bottom-up unless the header's height is negative, 1 for white) and fills the header's
// size fields and the palette (entry 0 black, entry 1 white). The header must ask for one bit at the
// bitmap's width and height. Answers the number of rows copied, 0 on failure.
PLAT_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                       UINT usage);

}  // namespace plat
