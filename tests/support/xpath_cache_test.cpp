/*
 * Checks that XPath expressions kept in the shared XPathCache select the same nodes as freshly
 * compiled ones, across stores, contexts, malformed input, eviction and threads. Each test parses
 * a three-item document built by document(). Its texts carry a tag, so a node taken from the wrong
 * document shows up as the wrong tag. text() reads one path through a store. The cache is a single
 * process-wide instance shared with the other tests, so the test of failed compiles compares its
 * size with the size taken before its own work.
 */
#include "support/xpath_cache.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "platform/base/utf.h"
#include "support/msxml6_store_stl.h"

namespace {

// A document whose texts say which document and which item they are.
std::u16string document(const std::u16string& tag) {
    // For tag u"a" this gives <Result> with Items n="1".."3" whose texts are "a1", "a2" and "a3".
    return u"<Result><Item n=\"1\">" + tag + u"1</Item><Item n=\"2\">" + tag + u"2</Item><Item n=\"3\">" +
           tag + u"3</Item></Result>";
}

std::u16string text(MSXML6StoreSTL& store, const std::u16string& path) {
    std::u16string out;
    return store.GetString(path.c_str(), out) ? out : u"<none>";
}

TEST(XPathCache, AKeptExpressionAnswersForEachDocumentAndContextAsAFreshOne) {
    MSXML6StoreSTL a, b;
    ASSERT_TRUE(a.ParseXML(document(u"a").c_str()) && a.SeekRootNode());
    ASSERT_TRUE(b.ParseXML(document(u"b").c_str()) && b.SeekRootNode());
    // Each path compiled by the first store, then taken from the cache by the second, then again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(text(a, u"/Result/Item[2]"), u"a2");
        EXPECT_EQ(text(b, u"/Result/Item[2]"), u"b2");
        EXPECT_EQ(text(a, u"/Result/Item[@n='3']"), u"a3");
        EXPECT_EQ(text(b, u"/Result/Item[@n='3']"), u"b3");
        EXPECT_EQ(text(b, u"/Result/Item[last()]"), u"b3");
        // A kept path that matches nothing must still report no node in the second round.
        EXPECT_EQ(text(a, u"/Result/Missing"), u"<none>");
    }
    // Plain paths of every kind select as before, in document order.
    MSXML6StoreSTL walk;
    ASSERT_TRUE(walk.ParseXML(document(u"w").c_str()) && walk.SeekRootNode());
    // Descendant, child, a union with one empty side, and a wildcard path must each walk the same
    // three items.
    for (const char16_t* path : {u"//Item", u"/Result/Item", u"/Result/Missing | //Item", u"/*/*"}) {
        ASSERT_TRUE(walk.SetContext(path)) << plat::toUtf8(path);
        // SetContext leaves the store on the first selected node, "." reads it, and SeekNextNode
        // steps through the rest.
        std::u16string seen = text(walk, u".");
        while (walk.SeekNextNode())
            seen += text(walk, u".");
        EXPECT_EQ(seen, u"w1w2w3") << plat::toUtf8(path);
    }
    // A relative path and a position from two contexts: the last evaluation's position is not carried.
    ASSERT_TRUE(a.SetContext(u"/Result/Item[1]"));
    // From Item[1] the next sibling is "a2"; from Item[2] the same kept expression must give "a3",
    // not "a2" again.
    EXPECT_EQ(text(a, u"following-sibling::Item[1]"), u"a2");
    ASSERT_TRUE(a.SetContext(u"/Result/Item[2]"));
    EXPECT_EQ(text(a, u"following-sibling::Item[1]"), u"a3");
}

TEST(XPathCache, AnExpressionThatDoesNotCompileFailsEachTimeAndIsNotKept) {
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.ParseXML(document(u"a").c_str()) && store.SeekRootNode());
    // Taken before this test's paths, since the shared cache may already hold entries from other
    // tests.
    const std::size_t before = XPathCache::instance().size();
    // The last would become a valid union if it were put in parentheses.
    for (const char16_t* path :
         {u"/Result/Item[", u"/Result/Item]", u"/Result/Item[2]]", u"/Result/Item) | (Item"}) {
        for (int round = 0; round < 2; ++round) {
            // Both rounds must fail with E_FAIL, so a failed compile is never answered from the
            // cache as a success.
            EXPECT_FALSE(store.SetContext(path)) << plat::toUtf8(path);
            EXPECT_EQ(store.GetLastResult(), plat::E_FAIL) << plat::toUtf8(path);
        }
    }
    // An unchanged size shows that none of the malformed paths was stored.
    EXPECT_EQ(XPathCache::instance().size(), before);
    // One that compiles but gives no node set fails as before, kept or not.
    for (int round = 0; round < 2; ++round) {
        // count() compiles to a number rather than a node set, so SetContext must fail whether or
        // not the expression is kept.
        EXPECT_FALSE(store.SetContext(u"count(/Result/Item)"));
        EXPECT_EQ(store.GetLastResult(), plat::E_FAIL);
    }
}

TEST(XPathCache, TheCacheKeepsAtMostItsCapacityAndAGivenUpPathStillAnswers) {
    MSXML6StoreSTL store;
    ASSERT_TRUE(store.ParseXML(document(u"a").c_str()) && store.SeekRootNode());
    // "x0" never matches, so this selects item 1. The varying "xN" clause in the loop makes every
    // path a distinct cache key with the same answer.
    const std::u16string first = u"/Result/Item[@n='1' or @n='x0']";
    EXPECT_EQ(text(store, first), u"a1");
    // kCapacity + 8 distinct paths are enough to push the first path out.
    for (std::size_t i = 1; i <= XPathCache::kCapacity + 8; ++i) {
        const std::u16string path =
            u"/Result/Item[@n='2' or @n='x" + plat::toUtf16(std::to_string(i)) + u"']";
        ASSERT_EQ(text(store, path), u"a2");
    }
    EXPECT_EQ(XPathCache::instance().size(), XPathCache::kCapacity);
    // The first path, now given up by the cache, must still answer "a1".
    EXPECT_EQ(text(store, first), u"a1");
}

TEST(XPathCache, ThreadsSelectingTheSamePathsEachGetTheirOwnDocumentsNodes) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            // Thread t uses the tag 'a' + t, so threads 0..3 read documents tagged "a" to "d".
            const std::u16string tag = plat::toUtf16(std::string(1, static_cast<char>('a' + t)));
            MSXML6StoreSTL store;
            if (!store.ParseXML(document(tag).c_str()) || !store.SeekRootNode()) {
                // -1 marks a document that could not be set up, apart from any count of wrong
                // answers.
                wrong[t] = -1;
                return;
            }
            for (int i = 0; i < 300; ++i) {
                if (text(store, u"/Result/Item[2]") != tag + u"2") ++wrong[t];
                if (text(store, u"/Result/Item[@n='3']") != tag + u"3") ++wrong[t];
            }
        });
    }
    // All threads are joined before wrong is read; each element is written only by its own thread.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
