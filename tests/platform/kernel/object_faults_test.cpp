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
#include "platform/kernel/object_names.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/wait.h"
#include "platform/memory/file_mapping.h"
#include "tests/platform/kernel/kernel_object_commands.h"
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

// A name file of another account leads nowhere, whatever it says: another process finds no object under
// the name, and the holder's own open gives the name back to its object in a file of its own.
TEST(ObjectFaults, ANameFileOfAnotherAccountIsNoObject) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
    TempPrefix prefix;
    UniqueHandle held(plat::CreateEventW(nullptr, TRUE, TRUE, u"Planted"));
    ASSERT_TRUE(held);
    const std::filesystem::path file = prefix.root() / "objects" / "o-Planted";
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ChildProcess other(kdx::testing::kKernelObjectCommands, {"open-full", "Planted"});
    EXPECT_EQ(other.wait(), static_cast<int>(plat::ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(UniqueHandle(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Planted")));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
}

// The ways the name of a held object goes: its file removed, emptied, zeroed or overwritten, the whole
// objects folder removed or replaced by a file.
struct NameDamage {
    const char* what;
    void (*damage)(const std::filesystem::path& objects, const std::filesystem::path& file);
};

void overwrite(const std::filesystem::path& file, char byte, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string content(size, byte);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

const NameDamage kNameDamages[] = {
    {"its file removed", [](const auto&, const auto& file) { std::filesystem::remove(file); }},
    {"its file emptied", [](const auto&, const auto& file) { overwrite(file, 0, 0); }},
    {"its file zeroed",
     [](const auto&, const auto& file) { overwrite(file, 0, std::filesystem::file_size(file)); }},
    {"its file overwritten", [](const auto&, const auto& file) { overwrite(file, '\x5A', 8192); }},
    {"the folder removed", [](const auto& objects, const auto&) { std::filesystem::remove_all(objects); }},
    {"the folder replaced by a file",
     [](const auto& objects, const auto&) {
         std::filesystem::remove_all(objects);
         std::ofstream(objects) << "not a folder";
     }},
};

// hold-and-restore <event|semaphore|mapping> <name>: creates the object (an unset event, an empty
// semaphore, a mapping that holds "whole"), says "ready" and waits for SIGUSR1; then restores its names and
// says "restored <count>". An event or semaphore is then waited on: exit 0 when something set it within
// 60 s. A mapping waits for a second SIGUSR1 and exits 0.
int holdAndRestore(const std::vector<std::string>& args) {
    const std::string& kind = args.at(0);
    const std::u16string name = plat::toUtf16(args.at(1));
    sigset_t step;
    sigemptyset(&step);
    sigaddset(&step, SIGUSR1);
    if (::sigprocmask(SIG_BLOCK, &step, nullptr) != 0) return 101;
    const auto awaitStep = [&] {
        int got = 0;
        return ::sigwait(&step, &got) == 0;
    };
    UniqueHandle object;
    void* view = nullptr;
    if (kind == "mapping") {
        object.reset(plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0,
                                              4096, name.c_str()));
        view = object ? plat::MapViewOfFile(object.get(), plat::FILE_MAP_WRITE, 0, 0, 0) : nullptr;
        if (!view) return static_cast<int>(plat::GetLastError());
        std::memcpy(view, "whole", 5);
    } else {
        object = kind == "event" ? UniqueHandle(plat::CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
                                 : UniqueHandle(plat::CreateSemaphoreW(nullptr, 0, 1, name.c_str()));
        if (!object) return static_cast<int>(plat::GetLastError());
    }
    kdx::testing::tellParent("ready");
    if (!awaitStep()) return 102;
    kdx::testing::tellParent("restored " + std::to_string(plat::RestoreObjectNames()));
    if (view) {
        const bool stepped = awaitStep();
        plat::UnmapViewOfFile(view);
        return stepped ? 0 : 102;
    }
    return plat::WaitForSingleObject(object.get(), 60000) == plat::WAIT_OBJECT_0 ? 0 : 1;
}
const bool kHoldAndRestore = kdx::testing::registerChild("hold-and-restore", &holdAndRestore);

// Whether the object another process holds under the name is the one reached by the name: "ok" once the
// change made through the name reached the holder (the mapping's view read through the name holds what
// the holder wrote), else what failed.
std::string reachThroughName(const std::string& kind, const char16_t* name, ChildProcess& holder) {
    if (kind == "mapping") {
        UniqueHandle mapping(plat::OpenFileMappingW(plat::FILE_MAP_READ, FALSE, name));
        const void* view =
            mapping ? plat::MapViewOfFile(mapping.get(), plat::FILE_MAP_READ, 0, 0, 5) : nullptr;
        if (!view) return "open " + std::to_string(plat::GetLastError());
        const bool same = std::memcmp(view, "whole", 5) == 0;
        plat::UnmapViewOfFile(view);
        ::kill(holder.pid(), SIGUSR1);
        if (!same) return "another mapping";
    } else {
        UniqueHandle object(kind == "event"
                                ? plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, name)
                                : plat::OpenSemaphoreW(plat::SEMAPHORE_MODIFY_STATE, FALSE, name));
        if (!object) return "open " + std::to_string(plat::GetLastError());
        if (!plat::SetEvent(object.get()) && !plat::ReleaseSemaphore(object.get(), 1, nullptr))
            return "signal " + std::to_string(plat::GetLastError());
    }
    const int exit = holder.wait();
    return exit == 0 ? "ok" : "holder ended with " + std::to_string(exit);
}

// Whatever happened to the name, the holder writes it again when it restores its names, and another
// process that opens the name then reaches the holder's own object; before that, the name leads nowhere.
TEST(ObjectFaults, AHolderGivesItsObjectItsNameAgain) {
    for (const char* kind : {"event", "semaphore", "mapping"}) {
        for (const NameDamage& damage : kNameDamages) {
            SCOPED_TRACE(std::string(kind) + ", " + damage.what);
            TempPrefix prefix;
            const std::filesystem::path objects = prefix.root() / "objects";
            ChildProcess holder("hold-and-restore", {kind, "Held"});
            ASSERT_EQ(holder.readLine(), "ready");
            damage.damage(objects, objects / "o-Held");
            plat::SetLastError(0xDEAD);
            EXPECT_FALSE(UniqueHandle(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, u"Held")));
            EXPECT_THAT(plat::GetLastError(), IsError(plat::ERROR_FILE_NOT_FOUND));
            ::kill(holder.pid(), SIGUSR1);
            EXPECT_EQ(holder.readLine(), "restored 1");
            EXPECT_EQ(reachThroughName(kind, u"Held", holder), "ok");
            struct stat st {};
            ASSERT_EQ(::stat(objects.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
    }
}

// A name another process gave a live object of its own after the holder's went stays with that object: the
// holder restores nothing, and the name leads to the newer object.
TEST(ObjectFaults, ANameTakenByAnotherLiveObjectStaysWithIt) {
    TempPrefix prefix;
    ChildProcess holder("hold-and-restore", {"event", "Held"});
    ASSERT_EQ(holder.readLine(), "ready");
    std::filesystem::remove(prefix.root() / "objects" / "o-Held");
    UniqueHandle newer(plat::CreateEventW(nullptr, TRUE, FALSE, u"Held"));
    ASSERT_TRUE(newer);
    ::kill(holder.pid(), SIGUSR1);
    EXPECT_EQ(holder.readLine(), "restored 0");
    UniqueHandle opened(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Held"));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(plat::SetEvent(opened.get()));
    EXPECT_EQ(plat::WaitForSingleObject(newer.get(), 0), plat::WAIT_OBJECT_0);
}

// A process that opens the name of an object it holds itself finds that object whatever became of the
// name's file, and the name is written again for every other process.
TEST(ObjectFaults, AHoldersOwnOpenFindsItsObjectAndWritesItsNameAgain) {
    for (const NameDamage& damage : kNameDamages) {
        SCOPED_TRACE(damage.what);
        TempPrefix prefix;
        const std::filesystem::path objects = prefix.root() / "objects";
        UniqueHandle held(plat::CreateEventW(nullptr, TRUE, FALSE, u"Held"));
        ASSERT_TRUE(held);
        damage.damage(objects, objects / "o-Held");
        UniqueHandle opened(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, u"Held"));
        ASSERT_TRUE(opened) << plat::GetLastError();
        ASSERT_TRUE(plat::SetEvent(opened.get()));
        EXPECT_EQ(plat::WaitForSingleObject(held.get(), 0), plat::WAIT_OBJECT_0);
        ChildProcess other(kdx::testing::kKernelObjectCommands, {"wait", "Held", "0"});
        EXPECT_EQ(other.wait(), 0);
    }
}

}  // namespace
