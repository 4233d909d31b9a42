#include "support/module_resources.h"

#include <gtest/gtest.h>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/files/resource_table.h"

namespace {

using namespace plat;

std::string text(std::span<const unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

HMODULE load(const char* path) {
    const std::string native(path);
    return LoadLibraryW(std::u16string(native.begin(), native.end()).c_str());
}

// Two modules, each with its own copy of the table and a resource of the same type and id: the handle
// decides whose bytes come back, and an unloaded module's handle is refused rather than followed.
TEST(ModuleResources, EachModuleHandleReachesItsOwnTableUntilItIsUnloaded) {
    HMODULE a = load(RESOURCE_MODULE_A);
    HMODULE b = load(RESOURCE_MODULE_B);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto fromA = findModuleResource(a, u"TEXT", 5);
    const auto fromB = findModuleResource(b, u"TEXT", 5);
    ASSERT_TRUE(fromA);
    ASSERT_TRUE(fromB);
    EXPECT_EQ(text(*fromA), "module a\n");
    EXPECT_EQ(text(*fromB), "module b\n");

    SetLastError(0);
    EXPECT_FALSE(findModuleResource(a, u"TEXT", 6));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    SetLastError(0);
    EXPECT_FALSE(findModuleResource(nullptr, u"TEXT", 5));  // this program has no such resource
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    EXPECT_TRUE(FreeLibrary(a));
    SetLastError(0);
    EXPECT_FALSE(findModuleResource(a, u"TEXT", 5));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(findModuleResource(b, u"TEXT", 5));
    EXPECT_TRUE(FreeLibrary(b));
}

}  // namespace
