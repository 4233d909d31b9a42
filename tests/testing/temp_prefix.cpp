/*
 * Makes a fresh prefix for one test and points KDX_PREFIX at it, restoring the earlier value or
 * its absence afterwards.
 */
#include "tests/testing/temp_prefix.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <system_error>
#include "platform/files/prefix.h"

namespace kdx::testing {

TempPrefix::TempPrefix() {
    if (const char* old = std::getenv("KDX_PREFIX")) previous_ = old;
    std::string pattern = (std::filesystem::temp_directory_path() / "kdx-test-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place, so it needs the writable buffer of `pattern`.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary prefix";
    root_ = pattern;
    EXPECT_EQ(plat::createPrefix(root_), 0);
    ::setenv("KDX_PREFIX", root_.c_str(), 1);
}

TempPrefix::~TempPrefix() {
    if (previous_)
        ::setenv("KDX_PREFIX", previous_->c_str(), 1);
    else
        ::unsetenv("KDX_PREFIX");
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace kdx::testing
