// Named objects when a process dies or stops half-way through creating one, and when the objects folder
// is full: the name must come back without anyone deleting files by hand.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/debug_output.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/object_namespace.h"
#include "tests/testing/child_process.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::ChildProcess;
using kdx::testing::IsError;
using kdx::testing::TempPrefix;
using plat::FALSE;
using plat::TRUE;
using plat::UniqueHandle;
using plat::detail::CreationStep;

constexpr const char* kPresentName = "Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON";

CreationStep stopAt = CreationStep::FileCreated;

// At the chosen step the child says so and stops itself, holding the namespace lock.
void stopAtStep(CreationStep step) {
    if (step != stopAt) return;
    kdx::testing::tellParent("stopped");
    ::raise(SIGSTOP);
}

// create-stopped <event|semaphore> <name> <created|sized>
int createStopped(const std::vector<std::string>& args) {
    stopAt = args.at(2) == "sized" ? CreationStep::FileSized : CreationStep::FileCreated;
    plat::detail::setCreationStepHook(&stopAtStep);
    const std::u16string name = plat::toUtf16(args.at(1));
    UniqueHandle object(args.at(0) == "event" ? plat::CreateEventW(nullptr, TRUE, FALSE, name.c_str())
                                              : plat::CreateSemaphoreW(nullptr, 1, 1, name.c_str()));
    return object ? 0 : static_cast<int>(plat::GetLastError());
}
const bool kCreateStopped = kdx::testing::registerChild("create-stopped", &createStopped);

UniqueHandle createKind(const std::string& kind, const std::u16string& name) {
    return UniqueHandle(kind == "event" ? plat::CreateEventW(nullptr, TRUE, FALSE, name.c_str())
                                        : plat::CreateSemaphoreW(nullptr, 1, 1, name.c_str()));
}

UniqueHandle openKind(const std::string& kind, const std::u16string& name) {
    return UniqueHandle(kind == "event" ? plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name.c_str())
                                        : plat::OpenSemaphoreW(plat::SYNCHRONIZE, FALSE, name.c_str()));
}

TEST(ObjectFaults, AHalfMadeObjectOfAKilledCreatorIsDebris) {
    struct Case {
        const char* kind;
        const char* name;
        const char* step;
    };
    const Case cases[] = {
        {"event", kPresentName, "created"},
        {"event", kPresentName, "sized"},
        {"semaphore", "Global\\KDXLLD_5&1a2b3c&0&2", "created"},
        {"semaphore", "Global\\KDXLLD_5&1a2b3c&0&2", "sized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " killed when the file was " + c.step);
        TempPrefix prefix;
        const std::u16string name = plat::toUtf16(c.name);
        {
            ChildProcess creator("create-stopped", {c.kind, c.name, c.step});
            ASSERT_EQ(creator.readLine(), "stopped");
            creator.kill();
            EXPECT_EQ(creator.wait(), 128 + SIGKILL);
        }
        plat::SetLastError(0xDEAD);
        EXPECT_FALSE(openKind(c.kind, name));
        EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_FILE_NOT_FOUND));
        UniqueHandle fresh = createKind(c.kind, name);
        ASSERT_TRUE(fresh);
        EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_SUCCESS));
        EXPECT_TRUE(openKind(c.kind, name));
    }
}

}  // namespace
