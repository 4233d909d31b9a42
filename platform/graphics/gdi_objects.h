#pragma once
#include "platform/base/export.h"
#include "platform/base/types.h"

// What every kind of drawing object shares: the handle types and the one call that deletes any of them.
// The kinds live in two libraries (one-bit bitmaps and fonts for text, colour pictures without text), and
// DeleteObject here serves both, so a caller of pictures alone needs no text library.
namespace plat {

struct GdiBitmap;
using HBITMAP = GdiBitmap*;
using HGDIOBJ = void*;

// Deletes a bitmap or a font. FALSE for a bad handle and for an object still selected into a device context.
PLAT_API BOOL DeleteObject(HGDIOBJ object);

namespace detail {
// The text library's own deleter, for the objects it made; installed once when it loads. Any thread.
PLAT_API void setTextObjectDeleter(BOOL (*deleter)(HGDIOBJ object));
}  // namespace detail

}  // namespace plat
