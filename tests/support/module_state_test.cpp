/*
 * Loads two builds of the logging library and checks that each keeps its own logger holder and
 * feature levels. A sink and level set through one module's exports never reach the other module
 * or this binary's capturing logger. Each module's entry points are looked up by name, and the
 * test goes on only when all five resolved in both.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/feature_levels.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::CapturingLogger;
using LineSink = void (*)(const char16_t*, const char16_t*);

// One vector per module sink, each line stored as "feature|text", so the output shows which module
// logged it.
std::vector<std::u16string> g_linesA, g_linesB;
void sinkA(const char16_t* feature, const char16_t* text) {
    g_linesA.push_back(std::u16string(feature) + u"|" + text);
}
void sinkB(const char16_t* feature, const char16_t* text) {
    g_linesB.push_back(std::u16string(feature) + u"|" + text);
}

// One loaded stand-in deliverable and its entry points.
class Module {
  public:
    // RTLD_NOW resolves every symbol at load. RTLD_LOCAL keeps this module's symbols from
    // resolving later loads, so B binds to its own copies.
    explicit Module(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            // On a failed load the error text is reported, and the null entry points make loaded()
            // false.
            ADD_FAILURE() << ::dlerror();
            return;
        }
        start = reinterpret_cast<void (*)(LineSink)>(::dlsym(handle_, "StartLogging"));
        stop = reinterpret_cast<void (*)()>(::dlsym(handle_, "StopLogging"));
        log = reinterpret_cast<void (*)(const char16_t*)>(::dlsym(handle_, "LogLine"));
        setLevel = reinterpret_cast<void (*)(DWORD)>(::dlsym(handle_, "SetModuleLevel"));
        features = reinterpret_cast<std::size_t (*)()>(::dlsym(handle_, "RegisteredFeatureCount"));
    }
    ~Module() {
        if (handle_) ::dlclose(handle_);
    }
    // True only when the handle and all five entry points are present.
    bool loaded() const { return handle_ && start && stop && log && setLevel && features; }

    void (*start)(LineSink) = nullptr;
    void (*stop)() = nullptr;
    void (*log)(const char16_t*) = nullptr;
    void (*setLevel)(DWORD) = nullptr;
    std::size_t (*features)() = nullptr;

  private:
    void* handle_;
};

TEST(ModuleState, EachModuleKeepsItsOwnHolderAndFeatureLevels) {
    Module a(LOG_MODULE_A);
    Module b(LOG_MODULE_B);
    ASSERT_TRUE(a.loaded());
    ASSERT_TRUE(b.loaded());
    CapturingLogger own;  // this test binary's holder; neither module sees it
    // Enables the same feature name in this binary's holder, which must not make either module
    // log.
    own.setLevel(u"ModuleProbe", 1);

    a.start(sinkA);
    // Level 1 enables ModuleProbe lines in A; at 0 they are dropped.
    a.setLevel(1);
    a.log(u"from A");
    b.log(u"from B");  // B's holder is empty: nothing is logged
    EXPECT_EQ(g_linesA, std::vector<std::u16string>{u"ModuleProbe|from A"});
    EXPECT_TRUE(g_linesB.empty());

    b.start(sinkB);
    b.log(u"still silent");  // B's level for the same feature name is its own, still 0
    EXPECT_TRUE(g_linesB.empty());
    b.setLevel(1);
    b.log(u"from B");
    EXPECT_EQ(g_linesB, std::vector<std::u16string>{u"ModuleProbe|from B"});
    EXPECT_EQ(g_linesA.size(), 1u);

    EXPECT_EQ(a.features(), 2u);  // ModuleProbe and ModuleProbe.Data, in A's registry alone
    EXPECT_TRUE(own.texts().empty());
    a.stop();
    b.stop();
}

}  // namespace
