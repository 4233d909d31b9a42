/*
 * Checks the platform's module loader on a temporary prefix. LoadLibraryW finds a bare name
 * through the folders in the platform's Path variable and takes a path to a file either as a
 * virtual C: path or as a native path. GetProcAddress, GetModuleFileNameW, GetModuleHandleExW and
 * FreeLibrary then act on the handle it returns. A probe module is copied into the prefix, and a
 * call to its ProbeAnswer export confirms that the real code was loaded.
 */
#include "platform/files/module.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/files/environment.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::TempPrefix;

std::u16string moduleFileName(HMODULE module) {
    char16_t buffer[1024];
    const DWORD length = GetModuleFileNameW(module, buffer, 1024);
    // Uses the returned length, so any bytes past it in the buffer are ignored.
    return std::u16string(buffer, length);
}

// Installs the probe module into the prefix as `folder`\KDXPROBE.dll.
void installProbe(const TempPrefix& prefix, const char* folder) {
    const std::filesystem::path target = prefix.driveC() / folder / "KDXPROBE.dll";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(PROBE_MODULE, target);
}

int callProbe(HMODULE module) {
    const auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeAnswer"));
    // -1 stands for a missing export, so a failed lookup cannot pass for the expected 42.
    return answer ? answer() : -1;
}

TEST(Modules, ABareNameIsFoundThroughTheVirtualSearchPath) {
    TempPrefix prefix;
    installProbe(prefix, "Program Files/Common Files/Brantomel");
    // The folder entry ends in a backslash and is still searched.
    ASSERT_TRUE(
        SetEnvironmentVariableW(u"Path", u"C:\\Windows;C:\\Program Files\\Common Files\\Brantomel\\"));

    HMODULE module = LoadLibraryW(u"KDXPROBE.dll");
    ASSERT_NE(module, nullptr) << loadErrorText();
    EXPECT_EQ(callProbe(module), 42);
    EXPECT_EQ(moduleFileName(module), u"C:\\Program Files\\Common Files\\Brantomel\\KDXPROBE.dll");
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_PROC_NOT_FOUND));
    EXPECT_FALSE(loadErrorText().empty());
    EXPECT_TRUE(FreeLibrary(module));

    ASSERT_TRUE(SetEnvironmentVariableW(u"Path", u"C:\\Windows"));
    // With the folder gone from Path, the bare name no longer resolves.
    EXPECT_EQ(LoadLibraryW(u"KDXPROBE.dll"), nullptr);
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_MOD_NOT_FOUND));
}

TEST(Modules, VirtualAndNativePathsLoadAndBadFilesSayWhy) {
    TempPrefix prefix;
    installProbe(prefix, "Program Files/Brantomel/KDX");
    HMODULE byVirtual = LoadLibraryW(u"C:\\Program Files\\Brantomel\\KDX\\KDXPROBE.dll");
    ASSERT_NE(byVirtual, nullptr) << loadErrorText();
    const std::string native = (prefix.driveC() / "Program Files/Brantomel/KDX/KDXPROBE.dll").string();
    HMODULE byNative = LoadLibraryW(std::u16string(native.begin(), native.end()).c_str());
    // Both paths name the same file, so they yield one handle with two references, and each
    // FreeLibrary succeeds.
    EXPECT_EQ(byNative, byVirtual);  // one module, two references
    EXPECT_TRUE(FreeLibrary(byNative));
    EXPECT_TRUE(FreeLibrary(byVirtual));

    std::filesystem::create_directories(prefix.driveC() / "Bad");
    { std::ofstream(prefix.driveC() / "Bad/NotAModule.dll") << "text"; }
    EXPECT_EQ(LoadLibraryW(u"C:\\Bad\\NotAModule.dll"), nullptr);
    // A text file is refused as an invalid executable format, with loader text to go with the
    // error.
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(loadErrorText().empty());
}

TEST(Modules, AModuleFindsItsOwnHandleFromAnAddress) {
    HMODULE self = nullptr;
    // The address of a function in the test executable finds that executable's module. With the
    // unchanged reference count, no FreeLibrary is needed afterwards.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<const char16_t*>(&moduleFileName), &self));
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::string exeText = exe.string();
    EXPECT_EQ(moduleFileName(self),
              std::u16string(exeText.begin(), exeText.end()));  // outside the prefix: native

    char16_t tiny[4];
    // A 4-unit buffer gets three characters and a NUL; the return value equals the buffer size,
    // and the error is set to insufficient buffer.
    EXPECT_EQ(GetModuleFileNameW(nullptr, tiny, 4), 4u);
    EXPECT_THAT(GetLastError(), kdx::testing::IsError(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny[3], 0);
}

}  // namespace
