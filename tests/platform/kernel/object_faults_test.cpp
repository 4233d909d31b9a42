// Named objects when a process dies or stops half-way through creating one, and when the objects folder
// is full: the name must come back without anyone deleting files by hand.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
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
#include "platform/kernel/wait.h"
#include "platform/memory/file_mapping.h"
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

UniqueHandle openKind(const std::string& kind, const std::u16string& name,
                      plat::DWORD access = plat::SYNCHRONIZE) {
    return UniqueHandle(kind == "event" ? plat::OpenEventW(access, FALSE, name.c_str())
                                        : plat::OpenSemaphoreW(access, FALSE, name.c_str()));
}

// The name works as a live object again: a fresh create, an open through the name, and a change made
// through one handle seen through the other. "ok", else what failed.
std::string roundTrip(const std::string& kind, const std::u16string& name) {
    const bool event = kind == "event";
    plat::SetLastError(0xDEAD);
    UniqueHandle created = createKind(kind, name);
    if (!created) return "create " + std::to_string(plat::GetLastError());
    if (plat::GetLastError() != plat::ERROR_SUCCESS)
        return "create found " + std::to_string(plat::GetLastError());
    UniqueHandle opened = openKind(kind, name, plat::SYNCHRONIZE | (event ? plat::EVENT_MODIFY_STATE : 0));
    if (!opened) return "open " + std::to_string(plat::GetLastError());
    // An event set through the open is seen by the creator; the one count taken through the open is gone
    // for the creator.
    if (event && !plat::SetEvent(opened.get())) return "set " + std::to_string(plat::GetLastError());
    if (!event && plat::WaitForSingleObject(opened.get(), 0) != plat::WAIT_OBJECT_0) return "no count";
    const plat::DWORD seen = plat::WaitForSingleObject(created.get(), 0);
    return seen == (event ? plat::WAIT_OBJECT_0 : plat::WAIT_TIMEOUT) ? "ok"
                                                                      : "not shared " + std::to_string(seen);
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
        EXPECT_EQ(roundTrip(c.kind, name), "ok");
    }
}

TEST(ObjectFaults, AProcessStoppedInTheNamespaceLockDelaysOthersOnlyForTheBound) {
    TempPrefix prefix;
    std::vector<std::u16string> debugLines;
    plat::setDebugOutputHook([&](std::u16string_view line) { debugLines.emplace_back(line); });
    plat::detail::setNamespaceLockBound(std::chrono::milliseconds(200));
    ChildProcess creator("create-stopped", {"event", kPresentName, "created"});
    ASSERT_EQ(creator.readLine(), "stopped");

    const auto start = std::chrono::steady_clock::now();
    plat::SetLastError(0xDEAD);
    EXPECT_FALSE(UniqueHandle(plat::CreateEventW(nullptr, TRUE, FALSE, u"Other")));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_TIMEOUT));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const std::u16string expected = u"kdx: the named-object lock of " +
                                    plat::toUtf16((prefix.root() / "objects").string()) +
                                    u" was not granted within 200 ms; its holder is stopped (1460)\n";
    EXPECT_EQ(debugLines, std::vector<std::u16string>{expected});

    creator.kill();
    creator.wait();
    plat::detail::setNamespaceLockBound(plat::detail::kNamespaceLockBound);
    plat::setDebugOutputHook({});
    EXPECT_EQ(roundTrip("event", u"Other"), "ok");
    EXPECT_EQ(roundTrip("event", plat::toUtf16(kPresentName)), "ok");
}

// full-folder <folder> <blocks|inodes>: mounts a small file system on the objects folder (in a mount
// namespace of its own, so nothing outlives the child), fills it, and tells the parent
// "create=<error> left=<files of the name> again=<round trip after the filler went>", or "skip <errno>".
int fullFolder(const std::vector<std::string>& args) {
    const std::filesystem::path folder = args.at(0);
    const bool inodes = args.at(1) == "inodes";
    std::filesystem::create_directories(folder);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, inodes ? "nr_inodes=16" : "size=64k") != 0) {
        kdx::testing::tellParent("skip " + std::to_string(errno));
        return 0;
    }
    // The namespace's lock file exists before the folder fills, as it does in any used prefix.
    { UniqueHandle warm(plat::CreateEventW(nullptr, TRUE, FALSE, u"Warm")); }
    std::vector<std::filesystem::path> fillers;
    for (int i = 0;; ++i) {
        const std::filesystem::path filler = folder / ("filler" + std::to_string(i));
        std::ofstream out(filler, std::ios::binary);
        if (!out) break;
        fillers.push_back(filler);
        if (inodes) continue;
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
        break;
    }
    const std::u16string name = plat::toUtf16(kPresentName);
    plat::SetLastError(0xDEAD);
    UniqueHandle refused(plat::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    const plat::DWORD create = refused ? 0 : plat::GetLastError();
    int left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left += entry.path().filename().string().starts_with("o-ZRN") ? 1 : 0;
    for (const auto& filler : fillers)
        std::filesystem::remove(filler);
    kdx::testing::tellParent("create=" + std::to_string(create) + " left=" + std::to_string(left) +
                             " again=" + roundTrip("event", name));
    return 0;
}
const bool kFullFolder = kdx::testing::registerChild("full-folder", &fullFolder);

TEST(ObjectFaults, AFullObjectsFolderAnswersDiskFullAndLeavesNoFile) {
    for (const char* what : {"blocks", "inodes"}) {
        SCOPED_TRACE(std::string("no free ") + what);
        TempPrefix prefix;
        ChildProcess child("full-folder", {(prefix.root() / "objects").string(), what});
        const std::string answer = child.readLine();
        EXPECT_EQ(child.wait(), 0);
        if (answer.starts_with("skip ")) GTEST_SKIP() << "cannot mount a small file system: errno " << answer;
        EXPECT_EQ(answer, "create=112 left=0 again=ok");
    }
}

// wait-through-damage <event|semaphore|token|mapping> <name>: opens the object, tells the parent "ready"
// and waits on it; for a mapping, maps its view and waits on the event "Go" before it reads the view.
// Exit 0 when the wait ends signalled (and the view still holds "whole"), 1 for a changed view, else the
// platform's error.
int waitThroughDamage(const std::vector<std::string>& args) {
    const std::string& kind = args.at(0);
    const std::u16string name = plat::toUtf16(args.at(1));
    if (kind == "mapping") {
        UniqueHandle mapping(plat::OpenFileMappingW(plat::FILE_MAP_READ, FALSE, name.c_str()));
        UniqueHandle go(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Go"));
        const void* view =
            mapping ? plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 5) : nullptr;
        if (!view || !go) return static_cast<int>(plat::GetLastError());
        kdx::testing::tellParent("ready");
        if (plat::WaitForSingleObject(go.get(), plat::INFINITE) != plat::WAIT_OBJECT_0)
            return static_cast<int>(plat::GetLastError());
        const bool whole = std::memcmp(view, "whole", 5) == 0;
        plat::UnmapViewOfFile(view);
        return whole ? 0 : 1;
    }
    UniqueHandle object(kind == "event" || kind == "token"
                            ? plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name.c_str())
                            : plat::OpenSemaphoreW(plat::SYNCHRONIZE, FALSE, name.c_str()));
    if (!object) return static_cast<int>(plat::GetLastError());
    kdx::testing::tellParent("ready");
    const plat::DWORD result = plat::WaitForSingleObject(object.get(), plat::INFINITE);
    return result == plat::WAIT_OBJECT_0 ? 0 : static_cast<int>(plat::GetLastError());
}
const bool kWaitThroughDamage = kdx::testing::registerChild("wait-through-damage", &waitThroughDamage);

// The object a waiter of another process holds, made and later signalled by the test.
struct HeldObject {
    UniqueHandle object;
    UniqueHandle go;  // a mapping's: tells the child to read
    void* view = nullptr;

    HeldObject(const std::string& kind, const char16_t* name) {
        if (kind == "mapping") {
            object.reset(plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE,
                                                  0, 4096, name));
            view = object ? plat::MapViewOfFile(object.get(), plat::FILE_MAP_WRITE, 0, 0, 0) : nullptr;
            if (view) std::memcpy(view, "whole", 5);
            go.reset(plat::CreateEventW(nullptr, TRUE, FALSE, u"Go"));
        } else if (kind == "event") {
            object.reset(plat::CreateEventW(nullptr, TRUE, FALSE, name));
        } else if (kind == "token") {
            object.reset(
                plat::CreateEventExW(nullptr, name, plat::CREATE_KERNEL_TOKEN, plat::EVENT_ALL_ACCESS));
        } else {
            object.reset(plat::CreateSemaphoreW(nullptr, 0, 1, name));
        }
    }
    ~HeldObject() {
        if (view) plat::UnmapViewOfFile(view);
    }
    bool signal() const {
        if (go) return plat::SetEvent(go.get());
        return plat::SetEvent(object.get()) || plat::ReleaseSemaphore(object.get(), 1, nullptr);
    }
};

// A process of the prefix's account can truncate or rewrite any file of the objects folder. Neither the
// waiter in another process nor the creator may fault on it: the objects live on for their holders.
TEST(ObjectFaults, ADamagedObjectFileFaultsNoHolder) {
    const std::string garbage(8192, '\x5A');
    struct Damage {
        const char* what;
        std::size_t size;  // the file's new content: `size` bytes of garbage
    };
    const Damage damages[] = {{"truncated", 0}, {"shortened", 16}, {"rewritten", garbage.size()}};
    for (const char* kind : {"event", "semaphore", "token", "mapping"}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(kind) + ", its file " + damage.what);
            TempPrefix prefix;
            HeldObject held(kind, u"Damaged");
            ASSERT_TRUE(held.object);
            ChildProcess waiter("wait-through-damage", {kind, "Damaged"});
            ASSERT_EQ(waiter.readLine(), "ready");
            {
                std::ofstream file(prefix.root() / "objects" / "o-Damaged",
                                   std::ios::binary | std::ios::trunc);
                file.write(garbage.data(), static_cast<std::streamsize>(damage.size));
                ASSERT_TRUE(file.flush());
            }
            ASSERT_TRUE(held.signal());
            EXPECT_EQ(waiter.wait(), 0);
        }
    }
}

// An objects folder that was removed or replaced by a file is made again by the next object.
TEST(ObjectFaults, AnObjectsFolderThatWentIsMadeAgain) {
    for (const bool byFile : {false, true}) {
        SCOPED_TRACE(byFile ? "replaced by a file" : "removed");
        TempPrefix prefix;
        const std::filesystem::path objects = prefix.root() / "objects";
        { UniqueHandle warm(plat::CreateEventW(nullptr, TRUE, FALSE, u"Warm")); }
        std::filesystem::remove_all(objects);
        if (byFile) std::ofstream(objects) << "not a folder";
        EXPECT_EQ(roundTrip("event", plat::toUtf16(kPresentName)), "ok");
        struct stat st {};
        ASSERT_EQ(::stat(objects.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

// A name file of another account leads nowhere, whatever it says: the name is free for this account.
TEST(ObjectFaults, ANameFileOfAnotherAccountIsNoObject) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
    TempPrefix prefix;
    UniqueHandle held(plat::CreateEventW(nullptr, TRUE, TRUE, u"Planted"));
    ASSERT_TRUE(held);
    ASSERT_EQ(::chown((prefix.root() / "objects" / "o-Planted").c_str(), 65534, 65534), 0);
    plat::SetLastError(0xDEAD);
    EXPECT_FALSE(UniqueHandle(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Planted")));
    EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(roundTrip("event", u"Planted"), "ok");
}

}  // namespace
