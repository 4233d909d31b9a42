/*
 * Tests the SAFEARRAY functions. It covers creation of zero-filled arrays of plain element types,
 * bounds stored last dimension first, locking through access and unaccess, and copying. It also
 * covers the guard that keeps a caller-changed element count inside the allocation.
 * safeArrayCapacity reports the element count the allocation was made for, which stays fixed while
 * a caller rewrites rgsabound. Each call tested here that reads the count checks it against that
 * capacity.
 */
#include "platform/com/safe_array.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "platform/com/variant.h"

namespace {

using namespace plat;

// Copies the elements of a one-dimensional array under an access lock, sized as
// rgsabound[0].cElements times cbElements.
std::vector<BYTE> bytesOf(SAFEARRAY* array) {
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::vector<BYTE> bytes(
        static_cast<const BYTE*>(data),
        static_cast<const BYTE*>(data) + array->rgsabound[0].cElements * array->cbElements);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    return bytes;
}

TEST(SafeArray, CreatesZeroedArraysOfPlainElementsOnly) {
    struct Case {
        VARTYPE vt;
        std::vector<SAFEARRAYBOUND> bounds;
        UINT elementSize;  // 0: refused
        ULONG capacity;
    };
    // The capacity is the product of the element counts, for example {3,1},{2,0} gives 3 × 2 = 6.
    // VT_BSTR and VT_UNKNOWN elements, zero dimensions, and a byte size that overflows are all
    // refused with a null array.
    const Case kCases[] = {
        {VT_UI1, {{29, 0}}, 1, 29}, {VT_UI1, {{0, 0}}, 1, 0},
        {VT_BOOL, {{2, 1}}, 2, 2},  {VT_I4, {{3, 1}, {2, 0}}, 4, 6},
        {VT_UI4, {{1, -5}}, 4, 1},  {VT_I8, {{4, 0}}, 8, 4},
        {VT_BSTR, {{1, 0}}, 0, 0},  {VT_UNKNOWN, {{1, 0}}, 0, 0},
        {VT_UI1, {}, 0, 0},         {VT_I8, {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "vt=" << c.vt << " dims=" << c.bounds.size());
        SAFEARRAY* array = SafeArrayCreate(c.vt, static_cast<UINT>(c.bounds.size()), c.bounds.data());
        if (!c.elementSize) {
            EXPECT_EQ(array, nullptr);
            continue;
        }
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(SafeArrayGetDim(array), c.bounds.size());
        EXPECT_EQ(SafeArrayGetElemsize(array), c.elementSize);
        EXPECT_EQ(array->cLocks, 0u);
        EXPECT_EQ(safeArrayCapacity(array), c.capacity);
        const std::vector<BYTE> zeros(std::size_t{c.capacity} * c.elementSize, 0);
        // An array with no elements is allowed; its data is not compared, since there are no bytes
        // to check.
        EXPECT_TRUE(zeros.empty() || std::memcmp(array->pvData, zeros.data(), zeros.size()) == 0);
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
    // A nonzero dimension count with null bounds is refused, and destroying null succeeds.
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, StoresBoundsLastDimensionFirstAndAnswersThemByDimension) {
    const SAFEARRAYBOUND bounds[] = {{3, 1}, {2, -4}};
    // The bounds are given first dimension first but stored reversed, so rgsabound[0] holds the 2
    // elements of dimension 2.
    SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->rgsabound[0].cElements, 2u);
    EXPECT_EQ(array->rgsabound[1].cElements, 3u);
    struct Case {
        UINT dimension;
        HRESULT expected;
        LONG lower, upper;
    };
    // The upper bound is the lower bound plus the count minus one: dimension 1 gives 1 + 3 - 1 =
    // 3, and dimension 2 gives -4 + 2 - 1 = -3. Dimensions count from 1, so 0 and 3 are out of
    // range and leave the outputs at 0.
    constexpr Case kCases[] = {
        {1, S_OK, 1, 3}, {2, S_OK, -4, -3}, {0, DISP_E_BADINDEX, 0, 0}, {3, DISP_E_BADINDEX, 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dimension);
        LONG lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(array, c.dimension, &lower), c.expected);
        EXPECT_EQ(SafeArrayGetUBound(array, c.dimension, &upper), c.expected);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
    }
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, ALockedArrayIsNotDestroyedUntilEveryAccessEnds) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 13);
    ASSERT_NE(array, nullptr);
    void* first = nullptr;
    void* second = nullptr;
    // Each access adds a lock and hands out the same pvData, so two accesses leave cLocks at 2.
    ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
    EXPECT_EQ(first, array->pvData);
    EXPECT_EQ(second, first);
    EXPECT_EQ(array->cLocks, 2u);
    // Destroy is refused while any lock remains, including after only one of the two unaccess
    // calls.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // One unaccess too many is refused instead of taking cLocks below zero.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayAccessData(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, ACopyIsIndependentAndKeepsTheShape) {
    const SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 2, bounds);
    ASSERT_NE(array, nullptr);
    // FADF_STATIC is set to show that the copy drops it: the copy owns a fresh allocation, and
    // only FADF_FIXEDSIZE carries over.
    array->fFeatures = FADF_FIXEDSIZE | FADF_STATIC;
    for (int i = 0; i < 6; ++i)
        static_cast<BYTE*>(array->pvData)[i] = static_cast<BYTE>(0xA0 + i);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pvData, array->pvData);
    EXPECT_EQ(copy->fFeatures, FADF_FIXEDSIZE);
    EXPECT_EQ(std::memcmp(copy->pvData, array->pvData, 6), 0);
    LONG lower = 0;
    EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
    EXPECT_EQ(lower, 1);
    // The stored order is kept, so the second dimension's 3 elements stay in rgsabound[0].
    EXPECT_EQ(copy->rgsabound[0].cElements, 3u);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayCopy(nullptr, &copy), E_INVALIDARG);
    // A failed copy sets the output to null.
    EXPECT_EQ(copy, nullptr);
}

// A caller may set cElements to the size a device reports; the platform stays inside the allocation.
TEST(SafeArray, AChangedElementCountNeverTakesThePlatformBeyondTheAllocation) {
    struct Case {
        ULONG count;
        HRESULT expected;  // of every call that reads the count
    };
    constexpr Case kCases[] = {
        {30, S_OK}, {12, S_OK}, {0, S_OK}, {31, E_INVALIDARG}, {0xFFFFFFFF, E_INVALIDARG}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 30);
        ASSERT_NE(array, nullptr);
        for (int i = 0; i < 30; ++i)
            static_cast<BYTE*>(array->pvData)[i] = static_cast<BYTE>(i);
        // Rewrites the count after creation while the capacity of 30 stays as the limit. Counts of
        // 30, 12 and 0 are accepted, and 31 or more are refused by every call below.
        array->rgsabound[0].cElements = c.count;

        ULONG count = 0;
        EXPECT_EQ(safeArrayElementCount(array, &count), c.expected);
        LONG upper = 0;
        EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), c.expected);
        SAFEARRAY* copy = nullptr;
        EXPECT_EQ(SafeArrayCopy(array, &copy), c.expected);
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(upper, static_cast<LONG>(c.count) - 1);
            ASSERT_NE(copy, nullptr);
            // The copy is sized to the changed count, for example 12, and holds the first 12 bytes
            // of the source.
            EXPECT_EQ(safeArrayCapacity(copy), c.count);
            std::vector<BYTE> expected(c.count);
            for (ULONG i = 0; i < c.count; ++i)
                expected[i] = static_cast<BYTE>(i);
            EXPECT_EQ(bytesOf(copy), expected);
        } else {
            EXPECT_EQ(copy, nullptr);
        }
        EXPECT_EQ(safeArrayCapacity(array), 30u);
        // copy is null in the refused cases, and destroying null succeeds, so both paths destroy
        // without a check.
        EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

}  // namespace
