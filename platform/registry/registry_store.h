#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "platform/base/mutex.h"
#include "platform/base/types.h"

struct sqlite3;
struct sqlite3_stmt;

// The registry's store: one SQLite database in the prefix, in WAL mode with a busy time-out, opened once
// per process and prefix. Every operation is one transaction (writes take the write lock at their start),
// so readers never see half of a change and a process that dies mid-write leaves the previous state.
//
// Schema: keys(id, parent, name, fold) with a unique (parent, fold) and a cascading parent link, so a
// deleted key takes its subtree along; vals(id, key, name, fold, type, data) with a unique (key, fold),
// its id giving the order of first writing. Names are stored as UTF-16LE bytes, folds as in key_name.h.
namespace plat::detail {

using KeyId = std::int64_t;
inline constexpr KeyId kMachineRoot = 1;  // HKEY_LOCAL_MACHINE
inline constexpr KeyId kUsersRoot = 2;    // HKEY_USERS

struct StoredValue {
    std::u16string name;
    DWORD type = 0;
    std::string data;
};

// The prepared statements of one connection, kept between uses: preparing one costs more than most of
// the registry's lookups. A statement is taken out while it is used, so one text in use twice at once gets
// a second statement; it is given back reset, without its bindings. The connection's lock guards it.
class PreparedStatements final {
  public:
    PreparedStatements() = default;
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;
    ~PreparedStatements();

    void attach(sqlite3* db) noexcept { db_ = db; }
    // The statement of `sql`, kept or prepared now; rc is SQLite's result of the preparing.
    sqlite3_stmt* take(const char* sql, int& rc);
    void give(sqlite3_stmt* stmt) noexcept;
    // Finalises every kept statement (before the connection closes).
    void clear() noexcept;

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string_view, sqlite3_stmt*> kept_;
};

// Results are 0 or a platform error number: 2 missing, 1018 the key was deleted, 5 a key with subkeys,
// 1011 the store cannot be opened, 1009 the store is damaged, 8 out of memory, 31 any other store failure.
// Any thread.
class RegistryStore final {
  public:
    // The store of the current prefix, opened (and laid out) on first use in this process.
    static DWORD current(std::shared_ptr<RegistryStore>& store);

    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // HKEY_USERS\<uid> of this process; created when the store opens.
    KeyId currentUser() const { return currentUser_; }

    DWORD find(KeyId from, std::span<const std::u16string> names, KeyId& key);
    // Creates the missing keys of the path in one transaction.
    DWORD create(KeyId from, std::span<const std::u16string> names, KeyId& key, bool& created);
    DWORD exists(KeyId key);

    DWORD getValue(KeyId key, std::u16string_view name, StoredValue& value);
    DWORD setValue(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    DWORD deleteValue(KeyId key, std::u16string_view name);

    DWORD subkeyNames(KeyId key, std::vector<std::u16string>& names);  // in fold order
    DWORD values(KeyId key, std::vector<StoredValue>& values);         // in order of first writing

    DWORD deleteKey(KeyId key);                 // refuses a key with subkeys
    DWORD deleteTree(KeyId key, bool keepKey);  // keepKey: only what is below it goes

    // Which state of the store a reader saw: the store's own number (one per store opened in this
    // process), SQLite's data version (changed by every commit of another connection) and this
    // connection's commits. Equal readings mean nobody changed the registry in between.
    DWORD generation(std::uint64_t& store, std::uint64_t& version, std::uint64_t& writes);

  private:
    RegistryStore() = default;
    DWORD open(const std::filesystem::path& file);
    // Called with mutex_ held.
    DWORD checkKey(KeyId key) PLAT_REQUIRES(mutex_);
    // Called with mutex_ held.
    DWORD findLocked(KeyId from, std::span<const std::u16string> names, KeyId& key) PLAT_REQUIRES(mutex_);
    // Called with mutex_ held.
    template <class Body>
    DWORD writeTransaction(Body&& body) PLAT_REQUIRES(mutex_);

    Mutex mutex_;
    sqlite3* db_ PLAT_GUARDED_BY(mutex_) = nullptr;
    PreparedStatements prepared_ PLAT_GUARDED_BY(mutex_);
    std::uint64_t serial_ = 0;                           // set once, before the store is shared
    std::uint64_t commits_ PLAT_GUARDED_BY(mutex_) = 0;  // this connection's committed writes
    KeyId currentUser_ = 0;
};

// Where the current prefix keeps the registry (for the tool and for tests).
std::filesystem::path registryFile(const std::filesystem::path& prefix);

}  // namespace plat::detail
