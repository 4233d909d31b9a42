// The drawing calls over a table of live objects. A handle is the address of its object, but nothing is
// reached through a handle before the table has confirmed it is alive, so a stale or made-up handle is
// answered with a failure. The table's lock covers creation, deletion and selection; drawing and reading
// pixels happen outside it, on the thread that owns the device context.
#include "platform/graphics/gdi.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "platform/graphics/font_resolver.h"
#include "platform/graphics/mono_bitmap.h"
#include "platform/graphics/text_renderer.h"

namespace plat {
namespace {

// The table's lock: it guards the three maps, every selection link and the selection counts. It stands
// outside the table so the objects' links can name it, and is constant-initialized.
Mutex tableMutex;

}  // namespace

// A one-bit picture and the device context it is selected into. The link lets deletion refuse a
// bitmap still in use, and lets selection refuse to put it into a second device context.
struct GdiBitmap {
    MonoBitmap pixels;
    GdiDeviceContext* selectedIn PLAT_GUARDED_BY(tableMutex) = nullptr;  // stock bitmaps are never marked
};

// A font's description and how many device contexts have it selected. Deletion is refused while
// the count is above zero.
struct GdiFont {
    LOGFONTW description;
    int selections PLAT_GUARDED_BY(tableMutex) = 0;
};

// A device context always points at some bitmap and some font, the stock ones until others are
// selected, so a drawing call never meets a null target. The renderer and the background mode are
// changed without the lock.
struct GdiDeviceContext {
    GdiBitmap* bitmap PLAT_GUARDED_BY(tableMutex);
    GdiFont* font PLAT_GUARDED_BY(tableMutex);
    int backgroundMode = OPAQUE;
    detail::TextRenderer text;
};

namespace {

// The longest side, in pixels, that a created bitmap or a blit may have.
constexpr int kLargestSide = 16384;

// Owns every device context, bitmap and font through its maps, keyed by the object's own address,
// which is also its handle. Lookups hand the handle back only when that key is present. The stock
// bitmap and font are members of the table rather than map entries, so they are never erased.
class GdiTable final {
  public:
    // Built on first use; C++ runs the construction of a function-local static only once, even
    // when threads reach it together.
    static GdiTable& instance() {
        static GdiTable table;
        return table;
    }

    HDC addDc() {
        // Allocated before the lock is taken. A new context starts on the stock bitmap and font,
        // and the stock font's count is raised to match.
        std::unique_ptr<GdiDeviceContext> dc(new GdiDeviceContext{&stockBitmap_, &stockFont_, OPAQUE, {}});
        MutexLock lock(tableMutex);
        // Balanced by the decrement in deleteDc, or in select when another font replaces it.
        ++stockFont_.selections;
        // The key is read before the move, so it still names the object once the map owns it.
        GdiDeviceContext* key = dc.get();
        dcs_.emplace(key, std::move(dc));
        return key;
    }

    HBITMAP addBitmap(MonoBitmap pixels) {
        auto bitmap = std::make_unique<GdiBitmap>(GdiBitmap{std::move(pixels), nullptr});
        MutexLock lock(tableMutex);
        GdiBitmap* key = bitmap.get();
        bitmaps_.emplace(key, std::move(bitmap));
        return key;
    }

    HFONT addFont(const LOGFONTW& description) {
        auto font = std::make_unique<GdiFont>(GdiFont{description, 0});
        MutexLock lock(tableMutex);
        GdiFont* key = font.get();
        fonts_.emplace(key, std::move(font));
        return key;
    }

    GdiDeviceContext* dc(HDC handle) {
        MutexLock lock(tableMutex);
        // Answers the handle itself when it names a live device context, else null; an unknown
        // address is only compared, never followed.
        return dcs_.contains(handle) ? handle : nullptr;
    }

    GdiBitmap* bitmap(HBITMAP handle) {
        MutexLock lock(tableMutex);
        // The stock bitmap is not in the map, so it is accepted by its address.
        return handle == &stockBitmap_ || bitmaps_.contains(handle) ? handle : nullptr;
    }

    bool deleteDc(HDC handle) {
        std::unique_ptr<GdiDeviceContext> doomed;
        {
            MutexLock lock(tableMutex);
            auto it = dcs_.find(handle);
            if (it == dcs_.end()) return false;
            // Moved out of the map so the context is destroyed when `doomed` leaves scope, after
            // the lock is released.
            doomed = std::move(it->second);
            dcs_.erase(it);
            // Undoes the context's selection links: its bitmap becomes deletable again and its
            // font's count drops by one.
            if (doomed->bitmap != &stockBitmap_) doomed->bitmap->selectedIn = nullptr;
            --doomed->font->selections;
        }
        return true;  // its FreeType library closes here, outside the lock
    }

    bool deleteObject(HGDIOBJ handle) {
        MutexLock lock(tableMutex);
        // Stock objects answer success but stay, since every device context falls back on them.
        if (handle == &stockBitmap_ || handle == &stockFont_) return true;
        if (auto it = bitmaps_.find(static_cast<HBITMAP>(handle)); it != bitmaps_.end()) {
            if (it->second->selectedIn) return false;
            bitmaps_.erase(it);
            return true;
        }
        if (auto it = fonts_.find(static_cast<HFONT>(handle)); it != fonts_.end()) {
            if (it->second->selections > 0) return false;
            fonts_.erase(it);
            return true;
        }
        return false;
    }

    // Returns the previously selected object of the same kind, so a caller can select it back
    // later. Null for a dead device context, an unknown object, or a bitmap already selected into
    // another context.
    HGDIOBJ select(HDC dcHandle, HGDIOBJ handle) {
        MutexLock lock(tableMutex);
        if (!dcs_.contains(dcHandle)) return nullptr;
        GdiDeviceContext& dc = *dcHandle;
        // The same address is tried as a bitmap and then as a font; each cast is used only after
        // its map confirms the key.
        auto* bitmap = static_cast<HBITMAP>(handle);
        if (bitmap == &stockBitmap_ || bitmaps_.contains(bitmap)) {
            // Selecting a bitmap into the context that already holds it is allowed, and returns
            // that same bitmap.
            if (bitmap->selectedIn && bitmap->selectedIn != &dc) return nullptr;
            GdiBitmap* previous = dc.bitmap;
            // The stock bitmap is never marked, so any number of contexts may hold it at once.
            if (previous != &stockBitmap_) previous->selectedIn = nullptr;
            if (bitmap != &stockBitmap_) bitmap->selectedIn = &dc;
            dc.bitmap = bitmap;
            return previous;
        }
        auto* font = static_cast<HFONT>(handle);
        if (font == &stockFont_ || fonts_.contains(font)) {
            GdiFont* previous = dc.font;
            // Decrementing before incrementing keeps the count right when the same font is
            // selected again: 1 goes to 0 and back to 1.
            --previous->selections;
            ++font->selections;
            dc.font = font;
            return previous;
        }
        return nullptr;
    }

    // What a device context draws with, read under the lock so a selection on another thread is seen whole.
    std::pair<GdiBitmap*, LOGFONTW> target(GdiDeviceContext& dc) {
        MutexLock lock(tableMutex);
        // The description is copied out, so the caller holds nothing inside the font once the lock
        // is released.
        return {dc.bitmap, dc.font->description};
    }

  private:
    GdiTable() = default;

    std::unordered_map<HDC, std::unique_ptr<GdiDeviceContext>> dcs_ PLAT_GUARDED_BY(tableMutex);
    std::unordered_map<HBITMAP, std::unique_ptr<GdiBitmap>> bitmaps_ PLAT_GUARDED_BY(tableMutex);
    std::unordered_map<HFONT, std::unique_ptr<GdiFont>> fonts_ PLAT_GUARDED_BY(tableMutex);
    GdiBitmap stockBitmap_{MonoBitmap(1, 1), nullptr};
    GdiFont stockFont_{LOGFONTW{}, 0};
};

bool goodSize(int width, int height) {
    // Both sides must lie in 1..16384; zero or negative sizes fail.
    return width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide;
}

// The device context and the text of a text call; null for a bad handle, count or font.
GdiDeviceContext* textCall(HDC handle, LPCWSTR text, int count, std::u16string_view& view) {
    GdiDeviceContext* dc = GdiTable::instance().dc(handle);
    // A count of zero with null text is allowed and gives an empty view; a positive count needs
    // text.
    if (!dc || count < 0 || (count > 0 && !text)) return nullptr;
    view = std::u16string_view(text ? text : u"", static_cast<std::size_t>(count));
    // Before each text call the renderer is pointed at the font currently selected; a font it
    // cannot take fails the call.
    if (!dc->text.select(GdiTable::instance().target(*dc).second)) return nullptr;
    return dc;
}

}  // namespace

HDC CreateCompatibleDC(HDC compatible) {
    // A null handle is accepted; a non-null one must be live, though the new context takes nothing
    // from it.
    if (compatible && !GdiTable::instance().dc(compatible)) return nullptr;
    return GdiTable::instance().addDc();
}

BOOL DeleteDC(HDC dc) {
    return GdiTable::instance().deleteDc(dc) ? TRUE : FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (!GdiTable::instance().dc(dc) || !goodSize(width, height)) return nullptr;
    return GdiTable::instance().addBitmap(MonoBitmap(width, height));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (!goodSize(width, height) || planes != 1 || bitsPerPixel != 1) return nullptr;
    MonoBitmap pixels(width, height);
    const auto* bytes = static_cast<const BYTE*>(bits);
    // Source rows are padded to whole 16-bit words: a width of 20 needs 3 bytes and is rounded up
    // to 4.
    const int rowBytes = (width + 15) / 16 * 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.setInk(x, y, !bytes || (bytes[y * rowBytes + x / 8] & (0x80 >> (x % 8))) == 0);
    return GdiTable::instance().addBitmap(std::move(pixels));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    return GdiTable::instance().select(dc, object);
}

namespace {
BOOL deleteTextObject(HGDIOBJ object) {
    return GdiTable::instance().deleteObject(object) ? TRUE : FALSE;
}
// DeleteObject lives with the colour pictures; it reaches this library's objects through the deleter.
[[maybe_unused]] const bool kDeleterInstalled = (detail::setTextObjectDeleter(&deleteTextObject), true);
}  // namespace

int SetMapMode(HDC dc, int mode) {
    // Only MM_TEXT is accepted. Nothing is stored; the answer is MM_TEXT, or 0 for a bad handle or
    // mode.
    return GdiTable::instance().dc(dc) && mode == MM_TEXT ? MM_TEXT : 0;
}

int SetBkMode(HDC handle, int mode) {
    GdiDeviceContext* dc = GdiTable::instance().dc(handle);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    // Returns the previous mode; 0 only when the handle or the mode is refused.
    return std::exchange(dc->backgroundMode, mode);
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
    GdiDeviceContext* dc = GdiTable::instance().dc(handle);
    // Only the two solid fills are supported. BLACKNESS fills the rectangle with ink and WHITENESS
    // clears it.
    if (!dc || (rop != WHITENESS && rop != BLACKNESS)) return FALSE;
    GdiTable::instance().target(*dc).first->pixels.fill(x, y, width, height, rop == BLACKNESS);
    return TRUE;
}

BOOL BitBlt(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sourceX, int sourceY,
            DWORD rop) {
    GdiDeviceContext* dest = GdiTable::instance().dc(destHandle);
    GdiDeviceContext* source = GdiTable::instance().dc(sourceHandle);
    // SRCCOPY writes every pixel. SRCAND writes only source ink, so a pixel ends as ink where
    // either image had ink, and as background only where both had background.
    if (!dest || !source || (rop != SRCCOPY && rop != SRCAND) || !goodSize(width, height)) return FALSE;
    const MonoBitmap& from = GdiTable::instance().target(*source).first->pixels;
    MonoBitmap& to = GdiTable::instance().target(*dest).first->pixels;
    // Through a copy, so a blit of a device context onto itself reads only what was there before.
    MonoBitmap block(width, height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            block.setInk(col, row, from.ink(sourceX + col, sourceY + row));
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const bool ink = block.ink(col, row);
            // With SRCAND a background source pixel leaves the destination as it was.
            if (rop == SRCCOPY || ink) to.setInk(x + col, y + row, ink);
        }
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* description) {
    return description ? GdiTable::instance().addFont(*description) : nullptr;
}

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, SIZE* size) {
    std::u16string_view view;
    GdiDeviceContext* dc = size ? textCall(handle, text, count, view) : nullptr;
    if (!dc) return FALSE;
    *size = SIZE{dc->text.width(view), dc->text.cellHeight()};
    return TRUE;
}

UINT GetOutlineTextMetricsW(HDC handle, UINT size, OUTLINETEXTMETRICW* metrics) {
    std::u16string_view view;
    GdiDeviceContext* dc =
        metrics && size >= sizeof(OUTLINETEXTMETRICW) ? textCall(handle, nullptr, 0, view) : nullptr;
    if (!dc) return 0;
    const detail::TextRenderer& text = dc->text;
    // The descent is the cell height less the ascent, and the third field is the cell height less
    // the em. A cell of 16 with ascent 12 and em 13 gives 4 and 3.
    const LONG height = text.cellHeight();
    *metrics = OUTLINETEXTMETRICW{sizeof(OUTLINETEXTMETRICW),
                                  TEXTMETRICW{height, text.ascent(), height - text.ascent(),
                                              height - static_cast<LONG>(text.emHeight()), 0},
                                  text.letterAscent(), -text.letterDescent()};
    return sizeof(OUTLINETEXTMETRICW);
}

int GetTextFaceW(HDC handle, int count, LPWSTR faceName) {
    std::u16string_view view;
    GdiDeviceContext* dc = faceName && count > 0 ? textCall(handle, nullptr, 0, view) : nullptr;
    if (!dc) return 0;
    const std::u16string family = toUtf16(dc->text.family());
    // At most count - 1 units are copied so that the terminator fits. With count 4 and a
    // five-letter family, three letters and the terminator are written and 4 is returned.
    const std::size_t copied = std::min(family.size(), static_cast<std::size_t>(count - 1));
    std::copy_n(family.begin(), copied, faceName);
    faceName[copied] = u'\0';
    return static_cast<int>(copied + 1);
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int count) {
    std::u16string_view view;
    GdiDeviceContext* dc = textCall(handle, text, count, view);
    if (!dc) return FALSE;
    // The background behind the glyphs is filled only while the mode is OPAQUE.
    dc->text.draw(GdiTable::instance().target(*dc).first->pixels, x, y, view, dc->backgroundMode == OPAQUE);
    return TRUE;
}

int AddFontResourceExW(LPCWSTR fileName, DWORD flags, void*) {
    // Only private installation is supported; a call without FR_PRIVATE fails.
    if (!fileName || (flags & FR_PRIVATE) == 0) return 0;
    return detail::addPrivateFontFile(fileName);
}

BOOL RemoveFontResourceExW(LPCWSTR fileName, DWORD flags, void*) {
    if (!fileName || (flags & FR_PRIVATE) == 0) return FALSE;
    return detail::removePrivateFontFile(fileName) ? TRUE : FALSE;
}

// Writes bitmap rows in DIB form: one bit per pixel, rows padded to 32 bits, and a palette of
// black then white. Returns the number of rows written, or 0.
int GetDIBits(HDC dc, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    GdiBitmap* bitmap = GdiTable::instance().bitmap(handle);
    if (!GdiTable::instance().dc(dc) || !bitmap || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& header = info->bmiHeader;
    const MonoBitmap& pixels = bitmap->pixels;
    const bool topDown = header.biHeight < 0;
    // Widened before it is negated, so the most negative biHeight cannot overflow.
    const long long height = topDown ? -static_cast<long long>(header.biHeight) : header.biHeight;
    if (header.biBitCount != 1 || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        header.biWidth != pixels.width() || height != pixels.height() || start >= height)
        return 0;
    // A width of 20 gives (20 + 31) / 32 * 4 = 4 bytes per row.
    const int stride = (pixels.width() + 31) / 32 * 4;
    const int count = static_cast<int>(std::min<long long>(lines, height - start));
    auto* out = static_cast<BYTE*>(bits);
    for (int i = 0; i < count; ++i) {
        const int dibRow = static_cast<int>(start) + i;
        // In a bottom-up DIB, row 0 is the bitmap's last row.
        const int y = topDown ? dibRow : pixels.height() - 1 - dibRow;
        BYTE* row = out + static_cast<std::ptrdiff_t>(i) * stride;
        // Each row is cleared first, so padding bits stay zero and only background pixels set
        // bits.
        std::fill(row, row + stride, BYTE{0});
        for (int x = 0; x < pixels.width(); ++x)
            if (!pixels.ink(x, y)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
    // Sized for the whole image, however many rows were asked for.
    header.biSizeImage = static_cast<DWORD>(stride * pixels.height());
    header.biClrUsed = 2;
    header.biClrImportant = 2;
    // Index 0 is black ink and index 1 is white background, matching the bits written above.
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    info->bmiColors[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    return count;
}

}  // namespace plat
