/*
 * Checks that DriverLibrary, built from a module path, either binds both the Control and Read
 * exports of a driver module or reports why it could not through Error and ErrorText with the
 * platform's error number. The success test compares the bound pointers with what a separate load
 * and GetProcAddress find. It also checks with a no-load dlopen that the module stays in the
 * process after the object ends. The refusal test walks four unusable modules and checks that
 * nothing is left bound.
 */
#include "lld/contract/driver_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/module.h"
#include "tests/testing/temp_prefix.h"

namespace {

std::u16string wide(const std::filesystem::path& path) {
    return plat::toUtf16(path.native());
}

// Whether the module at `path` is loaded into this process (without loading it).
bool isLoaded(const char* path) {
    // RTLD_NOLOAD returns a handle only for a module already in the process and adds a reference
    // to it, so the handle is closed again to leave the count as it was.
    void* module = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!module) return false;
    ::dlclose(module);
    return true;
}

class DriverLibraryTest : public testing::Test {
  protected:
    kdx::testing::TempPrefix prefix_;
};

TEST_F(DriverLibraryTest, BindsBothExportsOfTheDriverAndKeepsItLoaded) {
    {
        const DriverLibrary library(wide(KDXJ_PATH));
        ASSERT_TRUE(library.Loaded()) << library.ErrorText();
        EXPECT_EQ(library.Error(), 0u);
        EXPECT_EQ(library.ErrorText(), "");

        // Loading the same path again must reach the same module, so the addresses of its exports
        // must equal the bound pointers; FreeLibrary drops this extra reference.
        const plat::HMODULE module = plat::LoadLibraryW(wide(KDXJ_PATH).c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(reinterpret_cast<plat::FARPROC>(library.Control()),
                  plat::GetProcAddress(module, "Control"));
        EXPECT_EQ(reinterpret_cast<plat::FARPROC>(library.Read()), plat::GetProcAddress(module, "Read"));
        plat::FreeLibrary(module);
    }
    // Its device list and button thread live for the process: the object's end unloads nothing.
    EXPECT_TRUE(isLoaded(KDXJ_PATH));
}

TEST_F(DriverLibraryTest, RefusesWhatIsNoDriverLibraryWithThePlatformsNumber) {
    const std::filesystem::path text = prefix_.root() / "notes.dll";
    // A text file with a library's name, so the load fails on its format rather than on its
    // absence.
    std::ofstream(text) << "not a module\n";
    struct Case {
        const char* what;
        std::filesystem::path path;
        plat::DWORD error;
    };
    const Case cases[] = {
        {"no such file", prefix_.root() / "missing.dll", plat::ERROR_MOD_NOT_FOUND},
        {"not a module", text, plat::ERROR_BAD_EXE_FORMAT},
        {"neither export", PLAT_BASE_LIBRARY, plat::ERROR_PROC_NOT_FOUND},
        {"Control without Read", CONTROL_ONLY_MODULE, plat::ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DriverLibrary library(wide(c.path));
        EXPECT_FALSE(library.Loaded());
        EXPECT_EQ(library.Error(), c.error);
        EXPECT_NE(library.ErrorText(), "");
        EXPECT_EQ(library.Control(), nullptr);
        EXPECT_EQ(library.Read(), nullptr);
    }
    // A module that is not a driver library is given back.
    EXPECT_FALSE(isLoaded(CONTROL_ONLY_MODULE));
}

}  // namespace
