// The colour pictures over one table of live objects. As with the text library's objects, a handle is
// the address of its object but is looked up in the table before anything is read through it; pictures
// are copied out under the table's lock, so a handle deleted on another thread is never read half-gone.
#include "platform/graphics/images.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/graphics/image_data.h"

namespace plat {

// The pixels of one icon; its HICON is this object's address, valid only while the table holds it.
struct GdiIcon {
    ImagePixels pixels;
};

// A list of cells that are all width x height. With `masked` (ILC_MASK) each image's `transparent`
// has one byte per pixel; otherwise it stays empty. Images are indexed from 0 in the order
// ImageList_AddMasked appended them.
struct GdiImageList {
    int width;
    int height;
    bool masked;
    std::vector<ImagePixels> images;
};

namespace {

// A colour bitmap from LoadBitmapW; its HBITMAP is this object's address, and DeleteObject removes
// it.
struct ColorBitmap {
    ImagePixels pixels;
};

// Each map owns its objects and is keyed by each object's address, which is also the handle handed
// out.
template <class T>
using Objects = std::unordered_map<const void*, std::unique_ptr<T>>;

// The one process-wide table of live bitmaps, icons and image lists, all behind one mutex. A
// handle counts only while its address is a key in the map for its type, so a stale or made-up
// handle fails the lookup instead of being read through.
class ImageTable final {
  public:
    static ImageTable& instance() {
        static ImageTable table;
        return table;
    }

    // Allocates before taking the lock, and returns the new object's address as its handle;
    // callers cast it to the handle type.
    template <class T>
    void* add(T object) {
        auto owned = std::make_unique<T>(std::move(object));
        void* key = owned.get();
        MutexLock lock(mutex_);
        objects<T>().emplace(key, std::move(owned));
        return key;
    }

    template <class T>
    bool remove(const void* handle) {
        // `doomed` is declared before the lock, so it is destroyed after the lock is released and
        // the object is freed outside the mutex.
        std::unique_ptr<T> doomed;
        MutexLock lock(mutex_);
        auto it = objects<T>().find(handle);
        if (it == objects<T>().end()) return false;
        doomed = std::move(it->second);
        objects<T>().erase(it);
        return true;
    }

    // Runs `read` on the live object under the lock; false for a bad handle.
    template <class T, class Read>
    bool with(const void* handle, Read read) {
        // `read` runs with the mutex held, so it must not call back into the table, which takes
        // the same mutex. Callers copy out what they need and call add afterwards.
        MutexLock lock(mutex_);
        auto it = objects<T>().find(handle);
        if (it == objects<T>().end()) return false;
        read(*it->second);
        return true;
    }

    ImageObjectCounts counts() {
        MutexLock lock(mutex_);
        return {static_cast<int>(bitmaps_.size()), static_cast<int>(icons_.size()),
                static_cast<int>(lists_.size())};
    }

  private:
    ImageTable() = default;

    template <class T>
    Objects<T>& objects() PLAT_REQUIRES(mutex_) {
        // Chooses the map at compile time. Any T other than the three object types does not
        // compile, since lists_ binds only to Objects<GdiImageList>&.
        if constexpr (std::is_same_v<T, ColorBitmap>)
            return bitmaps_;
        else if constexpr (std::is_same_v<T, GdiIcon>)
            return icons_;
        else
            return lists_;
    }

    Mutex mutex_;
    Objects<ColorBitmap> bitmaps_ PLAT_GUARDED_BY(mutex_);
    Objects<GdiIcon> icons_ PLAT_GUARDED_BY(mutex_);
    Objects<GdiImageList> lists_ PLAT_GUARDED_BY(mutex_);
};

// The deleter registered through detail::setTextObjectDeleter, to which DeleteObject passes
// handles that are not colour bitmaps; it is null until one is set.
Mutex deleterMutex;
BOOL (*textObjectDeleter)(HGDIOBJ) PLAT_GUARDED_BY(deleterMutex) = nullptr;

bool goodSide(int side) {
    return side > 0 && side <= detail::kLargestPictureSide;
}

template <class T>
T* failWith(DWORD error) {
    SetLastError(error);
    return nullptr;
}

// The resource's bytes; null with the platform's error when the module has none of that id.
std::optional<std::span<const unsigned char>> resourceOf(HINSTANCE module, LPCWSTR name,
                                                         std::u16string_view type) {
    // Only integer ids are kept, so a string name, or id 0 (null), is answered as a resource that
    // does not exist.
    if (!IS_INTRESOURCE(name) || !name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    return findModuleResource(module, type, static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
}

// Sides of 0 take 32 with LR_DEFAULTSIZE, else the first entry's size. With a first entry of 48 x
// 48 and no flag, a request of 0 x 0 gives 48 x 48, and 0 x 16 gives 48 x 16.
HANDLE loadIcon(HINSTANCE module, LPCWSTR name, int width, int height, UINT flags) {
    const auto data = resourceOf(module, name, u"ICON");
    if (!data) return nullptr;
    const auto entries = detail::readIconDirectory(*data);
    // readIconDirectory answers nothing for an empty directory, so front() below always has an
    // entry.
    if (!entries) return failWith<GdiIcon>(ERROR_INVALID_DATA);
    if (width == 0) width = flags & LR_DEFAULTSIZE ? 32 : entries->front().width;
    if (height == 0) height = flags & LR_DEFAULTSIZE ? 32 : entries->front().height;
    // Checked after the defaults are filled in, so a default side outside 1 to 16384 is refused as
    // well as an oversized request.
    if (!goodSide(width) || !goodSide(height)) return failWith<GdiIcon>(ERROR_INVALID_PARAMETER);
    const detail::IconEntry& entry = detail::bestIconEntry(*entries, width, height);
    auto pixels = detail::readIconImage(entry.image);
    // The directory and the image must agree on the size: one of them lies otherwise.
    if (!pixels || pixels->width != entry.width || pixels->height != entry.height)
        return failWith<GdiIcon>(ERROR_INVALID_DATA);
    // Scales by nearest pixel only when the chosen image differs from the asked size, e.g. a 32 x
    // 32 entry asked for at 16 x 16.
    if (pixels->width != width || pixels->height != height)
        *pixels = detail::scalePicture(*pixels, width, height);
    return ImageTable::instance().add(GdiIcon{std::move(*pixels)});
}

}  // namespace

namespace detail {

// Registering replaces any earlier deleter; null takes it away, and DeleteObject then answers
// FALSE for non-bitmaps.
void setTextObjectDeleter(BOOL (*deleter)(HGDIOBJ object)) {
    MutexLock lock(deleterMutex);
    textObjectDeleter = deleter;
}

}  // namespace detail

BOOL DeleteObject(HGDIOBJ object) {
    if (ImageTable::instance().remove<ColorBitmap>(object)) return TRUE;
    BOOL (*deleter)(HGDIOBJ) = nullptr;
    {
        MutexLock lock(deleterMutex);
        deleter = textObjectDeleter;
    }
    return deleter ? deleter(object) : FALSE;
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    const auto data = resourceOf(module, name, u"BITMAP");
    if (!data) return nullptr;
    auto pixels = detail::readBmpFile(*data);
    if (!pixels) return failWith<GdiBitmap>(ERROR_INVALID_DATA);
    return static_cast<HBITMAP>(ImageTable::instance().add(ColorBitmap{std::move(*pixels)}));
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    // Flags and sides are checked before the type; LR_DEFAULTCOLOR is 0 and so always passes.
    if ((flags & ~LR_DEFAULTSIZE) != 0 || width < 0 || height < 0)
        return failWith<void>(ERROR_INVALID_PARAMETER);
    if (type == IMAGE_BITMAP) {
        // A bitmap is never scaled, so any non-zero size is refused.
        if (width != 0 || height != 0) return failWith<void>(ERROR_INVALID_PARAMETER);
        return LoadBitmapW(module, name);
    }
    if (type == IMAGE_ICON) return loadIcon(module, name, width, height, flags);
    return failWith<void>(ERROR_INVALID_PARAMETER);
}

BOOL DestroyIcon(HICON icon) {
    if (ImageTable::instance().remove<GdiIcon>(icon)) return TRUE;
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return FALSE;
}

// Only ILC_MASK is read from the flags; the depth bits and both counts have no effect.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int /*initial*/, int /*grow*/) {
    if (!goodSide(width) || !goodSide(height)) return failWith<GdiImageList>(ERROR_INVALID_PARAMETER);
    return static_cast<HIMAGELIST>(
        ImageTable::instance().add(GdiImageList{width, height, (flags & ILC_MASK) != 0, {}}));
}

// The bitmap is copied in one locked lookup and cut in a second one on the list; the two run one
// after the other, as both take the table's one mutex. A bitmap deleted between them does not
// matter, since its pixels are already copied.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask) {
    ImagePixels strip;
    ImageTable& table = ImageTable::instance();
    if (!table.with<ColorBitmap>(bitmap, [&](const ColorBitmap& b) { strip = b.pixels; })) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // A COLORREF is 0x00BBGGRR while pixels are 0xAARRGGBB, so red and blue swap: RGB(0x12, 0x34,
    // 0x56) is 0x563412 and becomes 0x123456. It is compared with a pixel's low 24 bits, so alpha
    // is ignored.
    const std::uint32_t maskRgb = (mask & 0xFF) << 16 | (mask & 0xFF00) | (mask >> 16 & 0xFF);
    int first = -1;
    bool narrow = false;
    const bool known = table.with<GdiImageList>(list, [&](GdiImageList& l) {
        // Whole cells only: a 40-pixel strip in a list of 16-pixel cells gives 2 images, and its
        // last 8 columns go unused.
        const int count = strip.width / l.width;
        if (count == 0) {
            narrow = true;
            return;
        }
        first = static_cast<int>(l.images.size());
        for (int k = 0; k < count; ++k) {
            ImagePixels cell;
            cell.width = l.width;
            cell.height = l.height;
            const std::size_t n = static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height);
            // Each cell starts black with alpha 0 and, in a masked list, fully transparent. Rows
            // the strip does not reach keep these values, and rows below the cell height are not
            // copied.
            cell.argb.assign(n, 0);
            if (l.masked) cell.transparent.assign(n, 1);
            for (int y = 0; y < std::min(l.height, strip.height); ++y)
                for (int x = 0; x < l.width; ++x) {
                    const std::uint32_t px =
                        strip.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(strip.width) +
                                   static_cast<std::size_t>(k * l.width + x)];
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) +
                                           static_cast<std::size_t>(x);
                    // Only a masked list clears pixels; without a mask the key colour is copied as
                    // it is.
                    const bool clear = l.masked && (px & 0xFFFFFF) == maskRgb;
                    cell.argb[at] = clear ? 0 : px;
                    if (l.masked) cell.transparent[at] = clear ? 1 : 0;
                }
            l.images.push_back(std::move(cell));
        }
    });
    // ERROR_INVALID_PARAMETER only for a live list with a bitmap narrower than one cell, in which
    // case nothing was appended.
    if (!known || narrow) {
        SetLastError(known ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return -1;
    }
    return first;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags) {
    std::optional<ImagePixels> image;
    // The image is copied under the lock only for an index from 0 to size - 1; otherwise `image`
    // stays empty and is reported below as a bad index.
    if (!ImageTable::instance().with<GdiImageList>(list, [&](const GdiImageList& l) {
            if (index >= 0 && static_cast<std::size_t>(index) < l.images.size())
                image = l.images[static_cast<std::size_t>(index)];
        }))
        return failWith<GdiIcon>(ERROR_INVALID_HANDLE);
    if (!image || (flags & ~ILD_TRANSPARENT) != 0) return failWith<GdiIcon>(ERROR_INVALID_PARAMETER);
    // Images from a list without masks get an all-opaque mask, so each icon made here carries one
    // mask byte per pixel.
    if (image->transparent.empty()) image->transparent.assign(image->argb.size(), 0);
    // Added after the lookup has returned, since add takes the same mutex; the icon is a copy,
    // which is why it outlives the list.
    return static_cast<HICON>(ImageTable::instance().add(GdiIcon{std::move(*image)}));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    if (ImageTable::instance().remove<GdiImageList>(list)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Empty for any handle that is no live icon, including a live bitmap's.
std::optional<ImagePixels> iconPixels(HICON icon) {
    std::optional<ImagePixels> out;
    ImageTable::instance().with<GdiIcon>(icon, [&](const GdiIcon& i) { out = i.pixels; });
    return out;
}

std::optional<ImagePixels> bitmapPixels(HBITMAP bitmap) {
    std::optional<ImagePixels> out;
    ImageTable::instance().with<ColorBitmap>(bitmap, [&](const ColorBitmap& b) { out = b.pixels; });
    return out;
}

ImageObjectCounts liveImageObjects() {
    return ImageTable::instance().counts();
}

}  // namespace plat
