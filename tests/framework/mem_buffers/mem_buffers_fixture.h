#pragma once
#include <gtest/gtest.h>
#include <string>
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "tests/platform/com/com_test_support.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

// Creates a framework object by class id through the prefix's registration; null when that fails.
template <class T>
plat::ComPtr<T> createByClassId(const plat::CLSID& clsid) {
    plat::ComPtr<T> object;
    plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_ALL, plat::InterfaceId<T>::value, object.outVoid());
    return object;
}

// A fresh prefix with ZRNMemBuffers.dll registered from the build, and an apartment on the test's thread.
class MemBuffers : public ::testing::Test {
  protected:
    MemBuffers() {
        const ToolRun run = kdxRegsvr({MEM_BUFFERS_MODULE});
        EXPECT_EQ(run.code, 0) << run.err;
    }
    ~MemBuffers() override { plat::CoFreeUnusedLibraries(); }

    template <class T>
    static plat::ComPtr<T> create(const plat::CLSID& clsid) {
        plat::ComPtr<T> object = createByClassId<T>(clsid);
        EXPECT_TRUE(object);
        return object;
    }

  private:
    TempPrefix prefix_;
    ApartmentScope apartment_;
};

}  // namespace kdx::testing
