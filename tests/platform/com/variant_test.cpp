/*
 * Checks the VARIANT helpers against values of each kind they hold. A table of fillers and checks
 * drives VariantCopy and VariantClear, and a reference-counting IDispatch stub shows whether
 * interface values are AddRef'd on copy and Released on clear. Each row builds its value into a
 * fresh VARIANT, copies it over a destination that already holds a string, and clears both, so a
 * leaked or doubled reference shows up in the stub's count. Further tests cover what clearing
 * keeps, which types are refused, a locked array, and the IDispatch base's type-information
 * answers.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace {

using namespace plat;

// Counts its references; never destroyed through Release.
struct CountedDispatch final : IDispatch {
    // Starts at 1 for the stack object's own reference; since the object lives on the stack,
    // Release only counts down and never deletes.
    ULONG references = 1;
    // Refuses every interface, so nothing under test can take a reference through QueryInterface.
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

// One row of the copy-and-clear table: a name for the trace, a filler that may take a reference on
// the counted object, a check of the copy, and the count expected between copy and clear.
struct Life {
    const char* name;
    std::function<void(VARIANT&, CountedDispatch&)> fill;
    // Checks that `copy` holds the same value as `original` without sharing what it owns.
    std::function<void(const VARIANT& original, const VARIANT& copy)> same;
    ULONG referencesWhileCopied;  // of the counted object: 1 is its own, each value holds one more
};

// Builds a four-element, zero-based VT_UI1 vector holding the four test bytes; the array then
// belongs to the VARIANT and is released by VariantClear.
void fillBytes(VARIANT& v) {
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    std::memcpy(v.parray->pvData, "\x01\x02\x03\x04", 4);
}

TEST(Variant, CopiesAndClearsEveryTypeItHolds) {
    const Life kLives[] = {
        {"empty", [](VARIANT& v, CountedDispatch&) { v.vt = VT_EMPTY; },
         [](const VARIANT&, const VARIANT&) {}, 1},
        {"i4", [](VARIANT& v, CountedDispatch&) { v.vt = VT_I4, v.lVal = -7; },
         [](const VARIANT& a, const VARIANT& b) { EXPECT_EQ(b.lVal, a.lVal); }, 1},
        {"bool", [](VARIANT& v, CountedDispatch&) { v.vt = VT_BOOL, v.boolVal = VARIANT_TRUE; },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.boolVal, -1); }, 1},
        {"ui1", [](VARIANT& v, CountedDispatch&) { v.vt = VT_UI1, v.bVal = 0xFE; },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.bVal, 0xFE); }, 1},
        {"ui4", [](VARIANT& v, CountedDispatch&) { v.vt = VT_UI4, v.ulVal = 0xFFFFFFFE; },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.ulVal, 0xFFFFFFFEu); }, 1},
        {"i8", [](VARIANT& v, CountedDispatch&) { v.vt = VT_I8, v.llVal = -(1LL << 40); },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.llVal, -(1LL << 40)); }, 1},
        {"bstr",
         [](VARIANT& v, CountedDispatch&) { v.vt = VT_BSTR, v.bstrVal = SysAllocStringLen(u"a\0b", 3); },
         [](const VARIANT& a, const VARIANT& b) {
             // A BSTR is duplicated rather than shared, and its length of 3 with an embedded NUL
             // must survive the copy.
             EXPECT_NE(b.bstrVal, a.bstrVal);
             EXPECT_EQ(bstrView(b.bstrVal), std::u16string_view(u"a\0b", 3));
         },
         1},
        {"null bstr", [](VARIANT& v, CountedDispatch&) { v.vt = VT_BSTR, v.bstrVal = nullptr; },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.bstrVal, nullptr); }, 1},
        {"unknown",
         [](VARIANT& v, CountedDispatch& o) {
             // The filler's AddRef stands for the original's reference, making 2; the copy's own
             // AddRef makes the expected 3.
             v.vt = VT_UNKNOWN, v.punkVal = static_cast<IUnknown*>(&o), o.AddRef();
         },
         [](const VARIANT& a, const VARIANT& b) { EXPECT_EQ(b.punkVal, a.punkVal); }, 3},
        {"dispatch", [](VARIANT& v, CountedDispatch& o) { v.vt = VT_DISPATCH, v.pdispVal = &o, o.AddRef(); },
         [](const VARIANT& a, const VARIANT& b) { EXPECT_EQ(b.pdispVal, a.pdispVal); }, 3},
        {"null unknown", [](VARIANT& v, CountedDispatch&) { v.vt = VT_UNKNOWN, v.punkVal = nullptr; },
         [](const VARIANT&, const VARIANT& b) { EXPECT_EQ(b.punkVal, nullptr); }, 1},
        {"byte array", [](VARIANT& v, CountedDispatch&) { fillBytes(v); },
         [](const VARIANT& a, const VARIANT& b) {
             // The array is copied deeply into a new SAFEARRAY holding the same bytes.
             ASSERT_NE(b.parray, a.parray);
             EXPECT_EQ(std::memcmp(b.parray->pvData, "\x01\x02\x03\x04", 4), 0);
         },
         1},
    };
    // Each row gets a fresh counted object, so its count starts at 1, and SCOPED_TRACE names the
    // row in any failure.
    for (const Life& life : kLives) {
        SCOPED_TRACE(life.name);
        CountedDispatch object;
        VARIANT original, copy;
        VariantInit(&original);
        VariantInit(&copy);
        life.fill(original, object);
        copy.vt = VT_BSTR;  // the copy's old value is freed first
        copy.bstrVal = SysAllocString(u"old");
        // VariantCopy must release the destination's string before taking the copy, and the copy
        // must end up with the original's vt.
        ASSERT_EQ(VariantCopy(&copy, &original), S_OK);
        EXPECT_EQ(copy.vt, original.vt);
        life.same(original, copy);
        // Checked between copy and clear: 1 for scalars and null pointers, 3 for the two interface
        // rows.
        EXPECT_EQ(object.references, life.referencesWhileCopied);
        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(VariantClear(&original), S_OK);
        EXPECT_EQ(original.vt, VT_EMPTY);
        EXPECT_EQ(copy.vt, VT_EMPTY);
        // The two clears together bring the count back to the stack object's own reference, so
        // each value released exactly what it held.
        EXPECT_EQ(object.references, 1u);
    }
}

// For a scalar, VariantClear only resets vt; the data bytes stay as written, both on an empty
// VARIANT and on a VT_UI4 holding 29.
TEST(Variant, ClearingLeavesTheDataPartOfAScalar) {
    VARIANT v;
    VariantInit(&v);
    const DWORD written[4] = {0x11223344, 7, 0xFFFFFFFF, 0};
    std::memcpy(v.dataPart, written, sizeof(written));
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(std::memcmp(v.dataPart, written, sizeof(written)), 0);

    v.vt = VT_UI4;
    v.ulVal = 29;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.ulVal, 29u);
}

TEST(Variant, RefusesWhatItCannotFreeAndLeavesTheValue) {
    struct Case {
        VARTYPE vt;
        HRESULT expected;
    };
    // An undefined type number, a bare VT_ARRAY and arrays of BSTR or IUnknown are all refused
    // with DISP_E_BADVARTYPE.
    constexpr Case kCases[] = {{0x7777, DISP_E_BADVARTYPE},
                               {VT_ARRAY, DISP_E_BADVARTYPE},
                               {VT_ARRAY | VT_BSTR, DISP_E_BADVARTYPE},
                               {VT_ARRAY | VT_UNKNOWN, DISP_E_BADVARTYPE}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.vt);
        VARIANT v;
        v.vt = c.vt;
        // Only vt and llVal are set, with no VariantInit, and both must be unchanged after the
        // refusal.
        v.llVal = 5;
        EXPECT_EQ(VariantClear(&v), c.expected);
        EXPECT_EQ(v.vt, c.vt);
        EXPECT_EQ(v.llVal, 5);
        VARIANT target;
        VariantInit(&target);
        // Copying a refused value fails the same way and leaves the initialised target VT_EMPTY.
        EXPECT_EQ(VariantCopy(&target, &v), c.expected);
        EXPECT_EQ(target.vt, VT_EMPTY);
    }
    // A null VARIANT pointer gives E_INVALIDARG.
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(Variant, ALockedArrayStaysInItsValue) {
    VARIANT v;
    fillBytes(v);
    void* data = nullptr;
    // SafeArrayAccessData locks the array; while it is locked the clear fails with
    // DISP_E_ARRAYISLOCKED and keeps the value's type, and it succeeds only after
    // SafeArrayUnaccessData.
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

// CountedDispatch overrides none of these methods, so the answers come from the IDispatch base: no
// type information, E_POINTER for a null count, and E_NOTIMPL otherwise.
TEST(Dispatch, AnswersNoTypeInformation) {
    CountedDispatch object;
    // Preset to 9 to show that the call overwrites it with 0.
    UINT count = 9;
    EXPECT_EQ(object.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(object.GetTypeInfoCount(nullptr), E_POINTER);
    // Preset to a non-null dummy to show that GetTypeInfo nulls its output when it fails.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(object.GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(object.GetIDsOfNames(GUID_NULL, nullptr, 0, 0, nullptr), E_NOTIMPL);
    EXPECT_EQ(object.Invoke(0, GUID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

}  // namespace
