// Several processes on one registry: concurrent writers lose nothing, a first open waits for another
// connection laying out the fresh store, and a writer killed at any moment leaves a store that opens,
// passes its integrity check and holds only whole changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include "platform/base/mutex.h"
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/child_process.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::ChildProcess;
using kdx::testing::createKey;
using kdx::testing::setDword;
using kdx::testing::tellParent;
using kdx::testing::TempPrefix;

constexpr int kValuesPerWriter = 200;

std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// args: writer tag. Writes kValuesPerWriter values "<tag>-<i>" = i into one shared key, each with its own
// open and close, so the two writers interleave their transactions.
int writeValues(const std::vector<std::string>& args) {
    tellParent("ready");
    for (int i = 0; i < kValuesPerWriter; ++i) {
        plat::UniqueKey key;
        if (createKey(HKEY_LOCAL_MACHINE, u"Software\\Shared", key) != 0) return 1;
        const std::u16string name = wide(args.at(0) + "-" + std::to_string(i));
        if (setDword(key.get(), name.c_str(), static_cast<DWORD>(i)) != 0) return 2;
    }
    return 0;
}

// Creates chains Software\Chains\<i>\a\b\c\d, each in one call, with a value at the end, until killed.
int writeChains(const std::vector<std::string>&) {
    for (int i = 0;; ++i) {
        const std::u16string path = u"Software\\Chains\\" + wide(std::to_string(i)) + u"\\a\\b\\c\\d";
        plat::UniqueKey key;
        if (createKey(HKEY_LOCAL_MACHINE, path.c_str(), key) != 0) return 1;
        if (setDword(key.get(), u"v", 1) != 0) return 2;
        if (i == 20) tellParent("busy");
    }
}

// Tells when SQLite has refused a lock to some connection of this process, through its error log (which
// must not call back into SQLite).
class LockRefusals final {
  public:
    static void log(void* self, int code, const char*) {
        if ((code & 0xFF) != SQLITE_BUSY) return;
        auto& refusals = *static_cast<LockRefusals*>(self);
        const plat::MutexLock lock(refusals.mutex_);
        refusals.seen_ = true;
        refusals.changed_.notifyAll();
    }
    bool waitForOne() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        plat::MutexLock lock(mutex_);
        while (!seen_)
            if (!changed_.waitUntil(lock, deadline)) return seen_;
        return true;
    }

  private:
    plat::Mutex mutex_;
    plat::CondVar changed_;
    bool seen_ PLAT_GUARDED_BY(mutex_) = false;
};

// Opens the store of a fresh prefix while another connection holds the write lock of the still empty
// database file, as a process does that opens the store just as another one lays it out. The other
// connection lets go only once SQLite has refused a lock; the open must wait for it instead of failing.
// A role of its own: the error log can be set only before this process first uses SQLite.
int openWhileAnotherLaysOut(const std::vector<std::string>&) {
    static LockRefusals refusals;
    if (sqlite3_config(SQLITE_CONFIG_LOG, &LockRefusals::log, &refusals) != SQLITE_OK) return 10;
    sqlite3* other = nullptr;
    if (sqlite3_open(registryDatabasePath().c_str(), &other) != SQLITE_OK) return 11;
    if (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return 12;
    LSTATUS opened = -1;
    std::thread opener([&opened] {
        plat::UniqueKey key;
        opened = createKey(HKEY_LOCAL_MACHINE, u"Software\\Opened", key);
    });
    const bool refused = refusals.waitForOne();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    opener.join();
    if (!refused) return 13;
    return opened == 0 ? 0 : 1;
}

// Writes Software\Fresh\Child and the value Software\Fresh "v" = 7.
int writeFresh(const std::vector<std::string>&) {
    plat::UniqueKey key, child;
    if (createKey(HKEY_LOCAL_MACHINE, u"Software\\Fresh", key) != 0) return 1;
    if (createKey(key.get(), u"Child", child) != 0) return 2;
    return setDword(key.get(), u"v", 7) == 0 ? 0 : 3;
}

// Holds the store open in WAL mode, as a running service does, until it is killed.
int holdTheStore(const std::vector<std::string>&) {
    plat::UniqueKey key;
    if (createKey(HKEY_LOCAL_MACHINE, u"Software\\Held", key) != 0) return 1;
    tellParent("open");
    for (;;)
        ::pause();
}

const bool kRoles = kdx::testing::registerChild("writeValues", &writeValues) &&
                    kdx::testing::registerChild("holdTheStore", &holdTheStore) &&
                    kdx::testing::registerChild("writeFresh", &writeFresh) &&
                    kdx::testing::registerChild("writeChains", &writeChains) &&
                    kdx::testing::registerChild("openWhileAnotherLaysOut", &openWhileAnotherLaysOut);

std::string journalMode(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string mode;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            mode = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return mode;
}

TEST(RegistryProcesses, TwoWritersOfOneKeyLoseNothing) {
    TempPrefix prefix;
    ChildProcess first("writeValues", {"first"});
    ChildProcess second("writeValues", {"second"});
    ASSERT_EQ(first.readLine(), "ready");
    ASSERT_EQ(second.readLine(), "ready");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    plat::UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Shared", 0, KEY_READ, key.out()), 0);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(values, 2u * kValuesPerWriter);
    for (const char* tag : {"first", "second"}) {
        DWORD value = 0, size = 4;
        const std::u16string name = wide(std::string(tag) + "-199");
        EXPECT_EQ(RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                                   &size),
                  0);
        EXPECT_EQ(value, 199u);
    }
}

// Each lookup leaves its statement stopped on a row or at its end; the next lookup must still see what
// another process wrote since, so no statement may keep its read snapshot between calls.
TEST(RegistryProcesses, LookupsSeeAnotherProcesssWritesMadeSinceTheLastLookup) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Fresh", key), 0);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(kdx::testing::subkeyNames(key.get()).empty());
    plat::UniqueKey missing;
    EXPECT_EQ(RegOpenKeyExW(key.get(), u"Child", 0, KEY_READ, missing.out()),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

    ChildProcess writer("writeFresh", {});
    ASSERT_EQ(writer.wait(), 0);

    size = 4;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(kdx::testing::subkeyNames(key.get()), std::vector<std::u16string>{u"Child"});
    plat::UniqueKey child;
    EXPECT_EQ(RegOpenKeyExW(key.get(), u"Child", 0, KEY_READ, child.out()), 0);
}

TEST(RegistryProcesses, AFirstOpenWaitsForAnotherLayingOutTheStore) {
    TempPrefix prefix;
    ChildProcess child("openWhileAnotherLaysOut", {});
    EXPECT_EQ(child.wait(), 0);

    EXPECT_EQ(journalMode(registryDatabasePath()), "wal");
    plat::UniqueKey key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Opened", 0, KEY_READ, key.out()), 0);
}

// A store that cannot be opened answers at once that it is damaged: emptied while another process holds
// it (that connection's read lock never goes, so waiting for it would only end in the busy time-outs), or
// overwritten with something that is no database.
TEST(RegistryProcesses, AStoreEmptiedUnderAnotherProcessOrOverwrittenIsDamaged) {
    {
        TempPrefix prefix;
        ChildProcess holder("holdTheStore", {});
        ASSERT_EQ(holder.readLine(), "open");
        const std::string file = registryDatabasePath().string();
        for (const char* part : {"", "-wal", "-shm"})
            std::filesystem::resize_file(file + part, 0);
        plat::UniqueKey key;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Held", 0, KEY_READ, key.out()),
                  static_cast<LSTATUS>(ERROR_BADDB));
        EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Other", key), static_cast<LSTATUS>(ERROR_BADDB));
    }
    {
        TempPrefix prefix;
        std::ofstream(registryDatabasePath(), std::ios::binary) << std::string(8192, 'x');
        plat::UniqueKey key;
        EXPECT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Other", key), static_cast<LSTATUS>(ERROR_BADDB));
    }
}

TEST(RegistryProcesses, AWriterKilledMidWriteLeavesOnlyWholeChanges) {
    TempPrefix prefix;
    {
        ChildProcess writer("writeChains", {});
        ASSERT_EQ(writer.readLine(), "busy");
        writer.kill();
        EXPECT_EQ(writer.wait(), 128 + 9);
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(registryDatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    // Every chain that exists is complete down to d; at most the last one lacks its value.
    plat::UniqueKey chains;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Chains", 0, KEY_READ, chains.out()), 0);
    const std::vector<std::u16string> names = kdx::testing::subkeyNames(chains.get());
    ASSERT_GE(names.size(), 21u);
    int withoutValue = 0;
    for (const std::u16string& name : names) {
        plat::UniqueKey leaf;
        ASSERT_EQ(RegOpenKeyExW(chains.get(), (name + u"\\a\\b\\c\\d").c_str(), 0, KEY_READ, leaf.out()), 0);
        DWORD size = 0;
        if (RegQueryValueExW(leaf.get(), u"v", nullptr, nullptr, nullptr, &size) != 0) ++withoutValue;
    }
    EXPECT_LE(withoutValue, 1);
}

}  // namespace
