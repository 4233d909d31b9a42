#pragma once
#include "platform/base/types.h"
#include "platform/files/module.h"
#include "platform/graphics/picture.h"

// The pictures the scan-and-send host shows for the scanner, from the module's own resources: the strip
// of two 36 x 36 pictures and the icon group (qz4hal/artwork).

inline constexpr int IDB_KDX_PRESENTATION = 201;
inline constexpr int IDI_KDX_PRESENTATION = 202;

// Picture `index` as an icon picture that owns its icon (released with the picture): 0 and 1 the left and
// right cells of bitmap 201 with white transparent, 2 icon group 202 at 48 x 48. E_POINTER for a null
// `picture`, E_INVALIDARG for an index above 2; when a picture cannot be built, the failing call's error
// as an HRESULT (a missing resource gives 0x80070716) or the picture creation's HRESULT. `*picture` is
// null on failure; nothing is left behind either way. `module` is the module whose resources are used.
// Any thread.
plat::HRESULT LoadPresentationPicture(plat::ULONG index, plat::IPicture** picture, plat::HINSTANCE module);
