#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::TempPrefix;
using plat::FALSE;
using plat::HANDLE;
using plat::TRUE;
using plat::UniqueHandle;

TEST(NamedObject, CreateAndOpenReportThePlatformsNumbers) {
    TempPrefix prefix;
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, u"Global\\Present"));
    ASSERT_TRUE(event);
    // A create that makes a new object reports ERROR_SUCCESS; that is how a fresh object is told
    // from one found under the name.
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_SUCCESS));
    UniqueHandle semaphore(plat::CreateSemaphoreW(nullptr, 1, 1, u"Lock"));
    ASSERT_TRUE(semaphore);

    struct Case {
        const char* what;
        std::function<HANDLE()> call;
        bool opens;
        plat::DWORD error;
    };
    const Case cases[] = {
        {"create over an existing event", [] { return plat::CreateEventW(nullptr, FALSE, TRUE, u"Present"); },
         true, plat::ERROR_ALREADY_EXISTS},
        {"event over a semaphore", [] { return plat::CreateEventW(nullptr, TRUE, FALSE, u"Lock"); }, false,
         plat::ERROR_INVALID_HANDLE},
        {"semaphore over an event", [] { return plat::CreateSemaphoreW(nullptr, 1, 1, u"Present"); }, false,
         plat::ERROR_INVALID_HANDLE},
        {"open an event as semaphore",
         [] { return plat::OpenSemaphoreW(plat::SYNCHRONIZE, FALSE, u"Present"); }, false,
         plat::ERROR_INVALID_HANDLE},
        {"open a name never created", [] { return plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Nobody"); },
         false, plat::ERROR_FILE_NOT_FOUND},
        {"open a further backslash",
         [] { return plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Global\\a\\b"); }, false,
         plat::ERROR_PATH_NOT_FOUND},
        {"open without a name", [] { return plat::OpenEventW(plat::SYNCHRONIZE, FALSE, nullptr); }, false,
         plat::ERROR_INVALID_PARAMETER},
        {"semaphore above its maximum", [] { return plat::CreateSemaphoreW(nullptr, 2, 1, u"Other"); }, false,
         plat::ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeding 0xDEAD makes each call write the last error itself; a value left from the case
        // before cannot pass the match.
        plat::SetLastError(0xDEAD);
        UniqueHandle h(c.call());
        EXPECT_EQ(h.valid(), c.opens);
        EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(c.error));
    }
}

TEST(NamedObject, ExistingObjectKeepsItsKindAndState) {
    TempPrefix prefix;
    UniqueHandle first(plat::CreateEventW(nullptr, TRUE, TRUE, u"Kept"));
    // Asked for an auto-reset, clear event, the second create gets the signalled manual-reset one.
    UniqueHandle second(plat::CreateEventW(nullptr, FALSE, FALSE, u"Kept"));
    // The match of this last error is asserted, so the waits below only run on the object found by
    // name, not on a new one.
    ASSERT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ALREADY_EXISTS));
    EXPECT_EQ(plat::WaitForSingleObject(second.get(), 0), plat::WAIT_OBJECT_0);
    // A second successful zero wait proves manual reset: an auto-reset event would have been
    // cleared by the first wait.
    EXPECT_EQ(plat::WaitForSingleObject(second.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(first.get(), 0), plat::WAIT_OBJECT_0);
}

TEST(NamedObject, GlobalLocalAndPlainNameTheSameObjectAndNamesAreExact) {
    TempPrefix prefix;
    // Braces, spaces, '#', '&', '!' and ':' are all kept as part of one literal name.
    const std::u16string name = u"{55C04371-8CF1}!Scan Desk #2 & co!SIMPLEX:F1!0";
    UniqueHandle global(plat::CreateEventW(nullptr, TRUE, FALSE, (u"Global\\" + name).c_str()));
    ASSERT_TRUE(global);
    UniqueHandle local(plat::OpenEventW(plat::EVENT_ALL_ACCESS, FALSE, (u"Local\\" + name).c_str()));
    UniqueHandle plain(plat::OpenEventW(plat::EVENT_ALL_ACCESS, FALSE, name.c_str()));
    ASSERT_TRUE(local);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plat::SetEvent(plain.get()));
    EXPECT_EQ(plat::WaitForSingleObject(global.get(), 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(local.get(), 0), plat::WAIT_OBJECT_0);

    // Case matters, and so does every other character.
    for (const char16_t* other :
         {u"{55c04371-8cf1}!Scan Desk #2 & co!SIMPLEX:F1!0",
          u"{55C04371-8CF1}!Scan Desk #2 & co!SIMPLEX:F1!1", u"Global\\Local\\Event"}) {
        SCOPED_TRACE(testing::Message() << "other name " << std::u16string_view(other).size());
        UniqueHandle h(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, other));
        EXPECT_FALSE(h);
    }
}

TEST(NamedObject, TheNameIsGoneWhenTheLastHandleCloses) {
    TempPrefix prefix;
    UniqueHandle first(plat::CreateEventW(nullptr, TRUE, TRUE, u"Short"));
    UniqueHandle second(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Short"));
    // Closing the creator's handle leaves the object alive while the SYNCHRONIZE-only handle is
    // open.
    first.reset();
    UniqueHandle third(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Short"));
    EXPECT_TRUE(third);  // the synchronise-only holder kept it
    second.reset();
    third.reset();
    // Only after every handle has closed does the name lead nowhere.
    UniqueHandle gone(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Short"));
    EXPECT_FALSE(gone);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_FILE_NOT_FOUND));
    // A new object of the name starts afresh.
    UniqueHandle fresh(plat::CreateEventW(nullptr, TRUE, FALSE, u"Short"));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_SUCCESS));
    EXPECT_EQ(plat::WaitForSingleObject(fresh.get(), 0), plat::WAIT_TIMEOUT);
    // Exactly two entries, the fresh object's file and the lock file, show that the closed object
    // left no file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(prefix.root() / "objects"), {}),
              2);  // + lock
}

TEST(NamedObject, RecordsItsCreatorsAccountAndHandleAccess) {
    TempPrefix prefix;
    UniqueHandle event(plat::CreateEventW(nullptr, TRUE, FALSE, u"Owned"));
    std::uint32_t uid = 12345;
    // Seeding 12345 proves the call wrote the uid rather than leaving it as it was.
    ASSERT_TRUE(plat::kernelObjectCreator(event.get(), uid));
    EXPECT_EQ(uid, ::getuid());

    UniqueHandle waitOnly(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Owned"));
    // A SYNCHRONIZE-only handle may wait but may neither set nor reset.
    EXPECT_FALSE(plat::SetEvent(waitOnly.get()));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    EXPECT_FALSE(plat::ResetEvent(waitOnly.get()));
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    UniqueHandle modifyOnly(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Owned"));
    EXPECT_TRUE(plat::SetEvent(modifyOnly.get()));
    // An EVENT_MODIFY_STATE-only handle may set the event, but a wait through it fails with
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(plat::WaitForSingleObject(modifyOnly.get(), 0), plat::WAIT_FAILED);
    EXPECT_THAT(plat::GetLastError(), kdx::testing::IsError(plat::ERROR_ACCESS_DENIED));
    // The set made through the modify-only handle is seen by the wait-only one: both handles reach
    // one object.
    EXPECT_EQ(plat::WaitForSingleObject(waitOnly.get(), 0), plat::WAIT_OBJECT_0);
}

}  // namespace
