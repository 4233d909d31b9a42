/*
 * Tests OleCreatePictureIndirect for icon pictures: the handle, type and HIMETRIC size it reports,
 * the calls it leaves unimplemented, how reference counts and the ownership flag decide when the
 * icon is destroyed, and which bad descriptions it refuses. Icons come from makeIcon, which on
 * first use builds a one-image icon file, registers it as resource ICON 1 of this program, and
 * then loads it at the requested side through LoadImageW.
 */
#include "platform/graphics/picture.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace plat;

// An IID the picture does not implement, used to check that QueryInterface and creation refuse
// unknown interfaces.
constexpr IID kOtherIid{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Fills only the size, type and icon handle; the creation test then changes size and type to build
// bad descriptions.
PICTDESC iconDescription(HICON icon) {
    PICTDESC d{};
    d.cbSizeofstruct = sizeof(PICTDESC);
    d.picType = static_cast<UINT>(PICTYPE_ICON);
    d.icon.hicon = icon;
    return d;
}

// Icons of any size come from one registered 1 x 1 icon resource, scaled by LoadImageW.
std::vector<unsigned char> g_icon;

// Serves only ICON 1; every other type or id is absent.
std::optional<std::span<const unsigned char>> findIcon(std::u16string_view type, int id) {
    if (type != u"ICON" || id != 1) return std::nullopt;
    return std::span<const unsigned char>(g_icon);
}

HICON makeIcon(int side) {
    // The file is built and the lookup registered only on the first call; later calls reuse both.
    if (g_icon.empty()) {
        // One 32-bit 1 x 1 image; LoadImageW scales it to any size asked for.
        const unsigned char file[] = {0, 0, 1, 0, 1, 0,  // directory of one image
                                      1, 1, 0, 0, 1, 0, 32, 0,    48,   0,    0,    0, 22, 0,  0, 0, 40,
                                      0, 0, 0, 1, 0, 0, 0,  2,    0,    0,    0,    1, 0,  32, 0,  // header
                                      0, 0, 0, 0, 8, 0, 0,  0,    0,    0,    0,    0, 0,  0,  0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0,  0x10, 0x20, 0x30, 0xFF,  // the pixel
                                      0, 0, 0, 0};                                   // the mask
        g_icon.assign(std::begin(file), std::end(file));
        registerModuleResources(reinterpret_cast<const void*>(&findIcon), &findIcon);
    }
    HMODULE self = nullptr;
    // The module is found from findIcon's address, the address the lookup was registered under; a
    // null from LoadImageW reaches the caller as a null icon.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char16_t*>(&findIcon), &self);
    return static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
}

TEST(Picture, IconPictureAnswersHandleTypeAndHimetricSizes) {
    struct Case {
        int side;
        LONG himetric;
    };
    // The expected values equal side × 2540 / 96 rounded to the nearest: 36 gives 952.5, expected
    // as 953, and 1 gives 26.46, expected as 26.
    for (const Case c : {Case{36, 953}, Case{48, 1270}, Case{96, 2540}, Case{1, 26}}) {
        SCOPED_TRACE(c.side);
        HICON icon = makeIcon(c.side);
        ASSERT_NE(icon, nullptr);
        PICTDESC d = iconDescription(icon);
        IPicture* picture = nullptr;
        ASSERT_EQ(OleCreatePictureIndirect(&d, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture)), S_OK);
        OLE_HANDLE handle = 0;
        std::int16_t type = 0;
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        EXPECT_EQ(picture->get_Handle(&handle), S_OK);
        // The picture hands back the very icon it was given.
        EXPECT_EQ(handle, reinterpret_cast<OLE_HANDLE>(icon));
        EXPECT_EQ(picture->get_Type(&type), S_OK);
        EXPECT_EQ(type, PICTYPE_ICON);
        EXPECT_EQ(picture->get_Width(&width), S_OK);
        EXPECT_EQ(picture->get_Height(&height), S_OK);
        EXPECT_EQ(width, c.himetric);
        EXPECT_EQ(height, c.himetric);
        EXPECT_EQ(picture->Release(), 0u);
    }
}

TEST(Picture, EveryOtherOperationIsNotImplementedAndNullOutPointersAreRefused) {
    HICON icon = makeIcon(16);
    PICTDESC d = iconDescription(icon);
    IPicture* p = nullptr;
    ASSERT_EQ(OleCreatePictureIndirect(&d, IID_IPicture, TRUE, reinterpret_cast<void**>(&p)), S_OK);
    OLE_HANDLE handle = 0;
    BOOL keep = FALSE;
    DWORD attributes = 0;
    void* dc = nullptr;
    LONG size = 0;
    // Each entry pairs a name for the trace with a call that must return E_NOTIMPL.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"get_hPal", [&] { return p->get_hPal(&handle); }},
        {"Render", [&] { return p->Render(nullptr, 0, 0, 16, 16, 0, 0, 423, 423, nullptr); }},
        {"set_hPal", [&] { return p->set_hPal(0); }},
        {"get_CurDC", [&] { return p->get_CurDC(&dc); }},
        {"SelectPicture", [&] { return p->SelectPicture(nullptr, &dc, &handle); }},
        {"get_KeepOriginalFormat", [&] { return p->get_KeepOriginalFormat(&keep); }},
        {"put_KeepOriginalFormat", [&] { return p->put_KeepOriginalFormat(TRUE); }},
        {"PictureChanged", [&] { return p->PictureChanged(); }},
        {"SaveAsFile", [&] { return p->SaveAsFile(nullptr, TRUE, &size); }},
        {"get_Attributes", [&] { return p->get_Attributes(&attributes); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), E_NOTIMPL);
    }
    // The four implemented getters refuse a null out pointer with E_POINTER.
    EXPECT_EQ(p->get_Handle(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Type(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Width(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Height(nullptr), E_POINTER);
    IUnknown* unknown = nullptr;
    // QueryInterface adds a reference, so releasing the IUnknown leaves 1, the reference still
    // held through p.
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 1u);
    // Pointing other at itself first makes the null check below prove that the failed
    // QueryInterface cleared it.
    void* other = &other;
    EXPECT_EQ(p->QueryInterface(kOtherIid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(p->Release(), 0u);
}

TEST(Picture, OwnershipDecidesWhetherTheLastReleaseDestroysTheIcon) {
    const int icons = liveImageObjects().icons;
    for (BOOL own : {TRUE, FALSE}) {
        SCOPED_TRACE(own);
        HICON icon = makeIcon(16);
        PICTDESC d = iconDescription(icon);
        IUnknown* picture = nullptr;
        ASSERT_EQ(OleCreatePictureIndirect(&d, IID_IUnknown, own, reinterpret_cast<void**>(&picture)), S_OK);
        // An extra AddRef and Release show that only the last release, the one returning 0, acts
        // on the icon.
        picture->AddRef();
        EXPECT_EQ(picture->Release(), 1u);
        EXPECT_TRUE(iconPixels(icon));
        EXPECT_EQ(picture->Release(), 0u);
        // With ownership the icon is gone after the last release; without it the icon survives and
        // the caller must destroy it.
        EXPECT_EQ(iconPixels(icon).has_value(), own == FALSE);
        if (!own) {
            EXPECT_TRUE(DestroyIcon(icon));
        }
        // Either way the live icon count is back where it started.
        EXPECT_EQ(liveImageObjects().icons, icons);
    }
}

TEST(Picture, CreationRefusesBadArgumentsAndLeavesTheIconToTheCaller) {
    HICON icon = makeIcon(16);
    // A destroyed handle stands for an icon that no longer exists.
    HICON gone = makeIcon(16);
    ASSERT_TRUE(DestroyIcon(gone));
    struct Case {
        const char* what;
        UINT size;
        UINT type;
        HICON icon;
        const IID* iid;
        HRESULT expected;
    };
    // Types 3, 1 and -1 are PICTYPE_ICON, PICTYPE_BITMAP and PICTYPE_UNINITIALIZED; only icon
    // pictures are built, and the other two return E_NOTIMPL.
    const Case cases[] = {
        {"short description", sizeof(PICTDESC) - 1, 3, icon, &IID_IPicture, E_INVALIDARG},
        {"bitmap picture", sizeof(PICTDESC), 1, icon, &IID_IPicture, E_NOTIMPL},
        {"uninitialized picture", sizeof(PICTDESC), static_cast<UINT>(-1), icon, &IID_IPicture, E_NOTIMPL},
        {"no icon", sizeof(PICTDESC), 3, nullptr, &IID_IPicture, E_INVALIDARG},
        {"destroyed icon", sizeof(PICTDESC), 3, gone, &IID_IPicture, E_INVALIDARG},
        {"another interface", sizeof(PICTDESC), 3, icon, &kOtherIid, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PICTDESC d = iconDescription(c.icon);
        d.cbSizeofstruct = c.size;
        d.picType = c.type;
        // Pointing object at itself lets the check below prove every refusal clears the out
        // pointer.
        void* object = &object;
        EXPECT_EQ(OleCreatePictureIndirect(&d, *c.iid, TRUE, &object), c.expected);
        EXPECT_EQ(object, nullptr);
        // Even with ownership requested, a refused creation leaves the icon alive for the caller.
        EXPECT_TRUE(iconPixels(icon));
    }
    void* object = nullptr;
    EXPECT_EQ(OleCreatePictureIndirect(nullptr, IID_IPicture, TRUE, &object), E_INVALIDARG);
    PICTDESC d = iconDescription(icon);
    EXPECT_EQ(OleCreatePictureIndirect(&d, IID_IPicture, TRUE, nullptr), E_POINTER);
    // The caller still owns the icon and frees it here.
    EXPECT_TRUE(DestroyIcon(icon));
}

}  // namespace
