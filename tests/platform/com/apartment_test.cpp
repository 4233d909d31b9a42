/*
 * Tests CoInitializeEx and CoUninitialize on fresh threads. It checks the answer to each entry,
 * how many leaves undo the entries, that a thread keeps one apartment kind until it has fully
 * left, and that a single-threaded apartment gives its thread a message queue. Each case runs on
 * its own std::thread, so no apartment state carries between cases.
 */
#include "platform/com/apartment.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include "platform/base/process_ids.h"
#include "platform/com/class_objects.h"
#include "platform/kernel/message_queue.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;

constexpr DWORD kSta = COINIT_APARTMENTTHREADED;
constexpr DWORD kMta = COINIT_MULTITHREADED;

// Activating GUID_NULL tells the states apart: outside any apartment it gives CO_E_NOTINITIALIZED,
// and inside one it gives REGDB_E_CLASSNOTREG, because the prefix registers no such class.
HRESULT classObjectAnswer() {
    void* object = nullptr;
    return CoGetClassObject(GUID_NULL, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object);
}

TEST(Apartment, AnswersEachEntryAndCountsOnlyTheSameKind) {
    kdx::testing::TempPrefix prefix;  // activation inside an apartment reads the prefix's registry
    struct Case {
        const char* name;
        std::vector<DWORD> entries;
        std::vector<HRESULT> answers;
        int leaves;            // CoUninitialize calls afterwards
        HRESULT afterLeaving;  // of an activation on the thread then
    };
    // A second entry of the same kind answers S_FALSE and needs its own leave. An entry of the
    // other kind is refused with RPC_E_CHANGED_MODE and adds nothing, so one leave exits. An extra
    // leave on a thread that never entered changes nothing.
    const Case kCases[] = {
        {"sta", {kSta}, {S_OK}, 0, REGDB_E_CLASSNOTREG},
        {"mta", {kMta}, {S_OK}, 0, REGDB_E_CLASSNOTREG},
        {"none", {}, {}, 0, CO_E_NOTINITIALIZED},
        {"sta twice", {kSta, kSta}, {S_OK, S_FALSE}, 1, REGDB_E_CLASSNOTREG},
        {"sta twice left twice", {kSta, kSta}, {S_OK, S_FALSE}, 2, CO_E_NOTINITIALIZED},
        {"mta twice", {kMta, kMta}, {S_OK, S_FALSE}, 2, CO_E_NOTINITIALIZED},
        {"sta then mta", {kSta, kMta}, {S_OK, RPC_E_CHANGED_MODE}, 1, CO_E_NOTINITIALIZED},
        {"mta then sta", {kMta, kSta | 0x4}, {S_OK, RPC_E_CHANGED_MODE}, 1, CO_E_NOTINITIALIZED},
        {"extra leave", {}, {}, 1, CO_E_NOTINITIALIZED},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<HRESULT> answers;
        HRESULT afterLeaving = S_OK;
        std::thread thread([&] {
            for (DWORD flags : c.entries)
                answers.push_back(CoInitializeEx(nullptr, flags));
            for (int i = 0; i < c.leaves; ++i)
                CoUninitialize();
            afterLeaving = classObjectAnswer();
        });
        thread.join();
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(afterLeaving, c.afterLeaving);
    }
}

TEST(Apartment, ALeftThreadMayEnterTheOtherKind) {
    std::vector<HRESULT> answers;
    std::thread thread([&] {
        // Once the thread has fully left, it can enter a multithreaded apartment after a
        // single-threaded one.
        answers.push_back(CoInitialize(nullptr));
        CoUninitialize();
        answers.push_back(CoInitializeEx(nullptr, kMta));
        CoUninitialize();
    });
    thread.join();
    EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK, S_OK}));
}

TEST(Apartment, ASingleThreadedApartmentHasItsMessageQueue) {
    DWORD id = 0;
    BOOL posted = FALSE;
    bool ran = false;
    std::thread thread([&] {
        id = GetCurrentThreadId();
        EXPECT_FALSE(postThreadCall(id, [] {}));  // no queue yet
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Posting works once CoInitialize has made the queue; removing the message with
        // PeekMessageW runs the posted call, as ran shows.
        posted = postThreadCall(id, [&] { ran = true; });
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        CoUninitialize();
    });
    thread.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(ran);
}

}  // namespace
