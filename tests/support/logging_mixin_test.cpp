/*
 * Checks how LoggingMixin objects bind to the published logger and to the feature level registry,
 * and how FeatureLevels hands out level cells. A TraceProbe binds the first time it is queried
 * while a logger is published. It takes its feature name, the same name with .Data appended, and
 * the level cells of both. Later level changes reach it through those cells. A CapturingLogger
 * publishes itself while it lives, so scoping one decides whether anything can be bound.
 */
#include "support/logging_mixin.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "support/feature_levels.h"
#include "tests/support/trace_probe.h"
#include "tests/testing/capture_logger.h"

namespace {

using kdx::testing::CapturingLogger;

TEST(LoggingMixin, BindsOnlyOnceALoggerIsPublished) {
    TraceProbe probe;
    SetFeatureLevel(u"TraceProbe", 4);
    EXPECT_EQ(probe._getFeatureFlag(), 0u);  // no logger yet: the default flags, unbound
    EXPECT_EQ(probe.GetFeatureName(), u"");
    {
        CapturingLogger logger;
        logger.setLevel(u"TraceProbe", 4);
        // The first query after the logger appears binds the probe and reads the level 4 now held
        // for its feature.
        EXPECT_EQ(probe._getFeatureFlag(), 4u);
        EXPECT_EQ(probe.GetFeatureName(), u"TraceProbe");
        EXPECT_EQ(probe.GetDataFeatureName(), u"TraceProbe.Data");
        EXPECT_EQ(probe.GetLogObject(), &logger);
    }
    EXPECT_EQ(probe.GetLogObject(), nullptr);  // withdrawn: nothing more is logged
}

TEST(LoggingMixin, LevelChangesReachBoundObjectsThroughTheirCells) {
    CapturingLogger logger;
    TraceProbe probe;
    EXPECT_EQ(probe._getFeatureFlag(), 0u);  // bound, with level 0
    logger.setLevel(u"TraceProbe", 4);
    // No new binding happens here: the bound cell is the one setLevel writes, so the new value
    // shows at once.
    EXPECT_EQ(probe._getFeatureFlag(), 4u);
    logger.setLevel(u"TraceProbe.Data", 2);
    EXPECT_EQ(probe._getDataFlag(), 2u);
}

TEST(LoggingMixin, SendsEachLevelUnderItsFeature) {
    CapturingLogger logger;
    TraceProbe probe;
    probe.GetLogObject();
    // Texts are built with printf-style formatting, so %d, %s and %08X are filled from the
    // arguments, as the expected texts show.
    probe._LogFmtError(u"LockScanner failed because m_ulStatus=%d", 3);
    probe._LogFmtWarn(u"w %s", u"x");
    probe._LogFmtInfo(u"i");
    probe._LogDataFmtError(u"de");
    probe._LogDataFmtWarn(u"dw");
    probe._LogDataFmtInfo(u"di %08X", 0xABu);
    const auto lines = logger.lines();
    ASSERT_EQ(lines.size(), 6u);
    // Error, warning and info map to levels 1, 2 and 4; the Data variants use the same levels
    // under the .Data feature.
    const DWORD levels[] = {1, 2, 4, 1, 2, 4};
    const char16_t* features[] = {u"TraceProbe",      u"TraceProbe",      u"TraceProbe",
                                  u"TraceProbe.Data", u"TraceProbe.Data", u"TraceProbe.Data"};
    const char16_t* texts[] = {
        u"LockScanner failed because m_ulStatus=3", u"w x", u"i", u"de", u"dw", u"di 000000AB"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, levels[i]);
        EXPECT_EQ(lines[i].feature, features[i]);
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].processId, plat::GetCurrentProcessId());
        EXPECT_EQ(lines[i].threadId, plat::GetCurrentThreadId());
    }
}

TEST(LoggingMixin, TimestampHasMillisecondsAfterAColon) {
    const std::string stamp = plat::toUtf8(CLogInterface::GetTimestamp(nullptr));
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})"))) << stamp;
}

TEST(LoggingMixin, FirstBindingOnManyThreadsAtOnceIsSafe) {
    CapturingLogger logger;
    logger.setLevel(u"TraceProbe", 4);
    TraceProbe probe;
    std::vector<std::thread> threads;
    // Eight threads race to make the first binding, and each must see the bound level 4 rather
    // than the unbound 0.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { EXPECT_EQ(probe._getFeatureFlag(), 4u); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(probe.GetFeatureName(), u"TraceProbe");
}

TEST(LoggingMixin, SetLogObject2RebindsToAnotherHolder) {
    CapturingLogger own;
    CLogInterfacePtr hostHolder;
    CapturingLogger* host = nullptr;
    TraceProbe probe;
    probe.GetLogObject();
    // Rebinding to hostHolder, which holds no logger yet, leaves the probe with nothing to log to.
    probe.SetLogObject2(&hostHolder);
    EXPECT_EQ(probe.GetLogObject(), nullptr);
    {
        // The host's logger is another object; publish it in the host's holder only.
        CLogInterface* mine = GetLogObjectHolder()->m_pLogger.load();
        CapturingLogger hostLogger;  // publishes itself in the module holder; take it back out
        // Puts back the logger the module holder held before hostLogger published itself, so that
        // only hostHolder points at hostLogger.
        GetLogObjectHolder()->m_pLogger.store(mine);
        hostHolder.m_pLogger.store(&hostLogger);
        host = &hostLogger;
        probe._LogFmtInfo(u"to the host");
        EXPECT_EQ(host->texts(), std::vector<std::u16string>{u"to the host"});
        EXPECT_TRUE(own.texts().empty());
        // Empties the host holder before hostLogger is destroyed at the end of the block.
        hostHolder.m_pLogger.store(nullptr);
        GetLogObjectHolder()->m_pLogger.store(&hostLogger);  // the destructor restores what it found
    }
}

TEST(FeatureLevels, RegistersEachNameOnceInOrder) {
    const auto before = GetRegisteredFeatures().size();
    // Each new name is appended to the registry list in the order of the calls.
    LevelCell* a = FindOrAddFeatureLevel(u"Order.A");
    LevelCell* b = FindOrAddFeatureLevel(u"Order.B");
    EXPECT_EQ(FindOrAddFeatureLevel(u"Order.A"), a);  // same cell; no second entry
    // A name that differs only in case gets its own cell and its own entry, which is why three
    // entries are added.
    EXPECT_NE(FindOrAddFeatureLevel(u"order.a"), a);  // names are case-sensitive
    const auto names = GetRegisteredFeatures();
    ASSERT_EQ(names.size(), before + 3);
    EXPECT_EQ(names[before], u"Order.A");
    EXPECT_EQ(names[before + 1], u"Order.B");
    EXPECT_EQ(names[before + 2], u"order.a");
    // A newly registered cell starts at level 0.
    EXPECT_EQ(b->load(), 0u);
}

}  // namespace
