#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <string>
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registry.h"

namespace plat::detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kWalModeAttempts = 8;  // all but the first after a wait for another connection's write lock
// How long one switch to WAL waits for other connections' read locks: they are held only for a moment
// while another process opens the store.
constexpr int kWalModeWaitMs = 100;

DWORD fromSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_CANTOPEN:
            return ERROR_CANTOPEN;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        default:
            return ERROR_GEN_FAILURE;
    }
}

// One prepared statement of a connection, borrowed from its kept statements (or prepared on first use)
// and given back reset and without its bindings when it goes out of scope, so it holds no read snapshot
// and no bound bytes between uses.
class Statement final {
  public:
    Statement(PreparedStatements& prepared, const char* sql) : prepared_(prepared) {
        stmt_ = prepared_.take(sql, rc_);
    }
    ~Statement() { prepared_.give(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int prepareResult() const { return rc_; }
    Statement& bind(int index, std::int64_t value) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // A blob that is never NULL, also when empty (the default value's name, an empty value).
    Statement& bind(int index, std::string_view bytes) {
        if (rc_ != SQLITE_OK) return *this;
        rc_ = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                            : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return rc_ == SQLITE_OK ? sqlite3_step(stmt_) : rc_; }
    // Runs a statement that answers no rows; 0 or an error number.
    DWORD run() {
        const int rc = step();
        return rc == SQLITE_DONE || rc == SQLITE_ROW ? ERROR_SUCCESS : fromSqlite(rc);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string bytes(int column) const {
        const void* data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                                : std::string();
    }

  private:
    PreparedStatements& prepared_;
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

DWORD exec(sqlite3* db, const char* sql) {
    return fromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

// Switching a new database to WAL writes its header, taking the write lock by upgrading the read lock the
// switch starts with. While another connection holds the write lock, SQLite refuses that upgrade at once
// instead of calling the busy handler (the two could wait on each other for ever), and that is what two
// processes meet when they open a fresh store at the same moment. On a refusal this waits for the write
// lock in a transaction of its own, which does go through the busy handler, and switches again; by then
// the other connection has usually switched the database already, and the switch has nothing to write.
//
// A store whose file was emptied or replaced while other processes have it open says it is in no WAL mode
// while their connections hold it in WAL mode, and those hold their read lock for as long as they live:
// the switch is refused every time although the write lock is free. That store is damaged, not busy, so
// the switch waits only a moment for read locks, and a refusal that outlasts every attempt says so.
DWORD enterWalMode(sqlite3* db) {
    for (int attempt = 1;; ++attempt) {
        sqlite3_busy_timeout(db, kWalModeWaitMs);
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if ((rc & 0xFF) != SQLITE_BUSY) return fromSqlite(rc);
        if (attempt == kWalModeAttempts) return ERROR_BADDB;
        if (DWORD err = exec(db, "BEGIN IMMEDIATE")) return err;  // a writer's lock: the bounded wait
        exec(db, "ROLLBACK");
    }
}

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name BLOB NOT NULL, fold BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY, key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, fold);";

// The file a connection was opened on: a prefix removed and made again at the same path holds a new
// file under the old name, which the old connection does not see.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// The one store this process has open: for one prefix, opened by this process (not inherited over fork),
// on the file that is there now.
struct OpenStore {
    Mutex mutex;
    std::filesystem::path file PLAT_GUARDED_BY(mutex);
    std::optional<FileIdentity> identity PLAT_GUARDED_BY(mutex);
    pid_t pid PLAT_GUARDED_BY(mutex) = 0;
    std::shared_ptr<RegistryStore> store PLAT_GUARDED_BY(mutex);
};

OpenStore& openStore() {
    static OpenStore* const s = new OpenStore();  // never destroyed: handles may outlive static destruction
    return *s;
}

// The registry is its account's alone. SQLite gives its journal files the database's permissions, so a
// database made owner-only before SQLite first opens it keeps every file of it owner-only; the files of a
// registry made before are closed to others here.
DWORD makeOwnerOnly(const std::filesystem::path& file) {
    // By path, never through a descriptor of its own: closing one would drop the POSIX locks SQLite holds
    // on the file in this process.
    for (const char* part : {"", "-wal", "-shm"}) {
        const std::string path = file.string() + part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return win32FromErrno(errno);
            if (*part != 0) continue;  // SQLite makes the journals with the database's permissions
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST) return win32FromErrno(errno);
            if (fd >= 0) ::close(fd);
        } else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0600) != 0) {
            return win32FromErrno(errno);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

PreparedStatements::~PreparedStatements() {
    clear();
}

void PreparedStatements::clear() noexcept {
    for (const auto& [sql, stmt] : kept_)
        sqlite3_finalize(stmt);
    kept_.clear();
}

sqlite3_stmt* PreparedStatements::take(const char* sql, int& rc) {
    rc = SQLITE_OK;
    if (const auto it = kept_.find(std::string_view(sql)); it != kept_.end()) {
        sqlite3_stmt* stmt = it->second;
        kept_.erase(it);
        return stmt;
    }
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    return stmt;
}

void PreparedStatements::give(sqlite3_stmt* stmt) noexcept {
    if (!stmt) return;
    // The result of the last step was seen by the statement's user; the reset only ends the statement.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    try {
        // Keyed by the statement's own copy of its text, which lives as long as it is kept.
        if (kept_.emplace(std::string_view(sqlite3_sql(stmt)), stmt).second) return;
    } catch (...) {
    }
    // One of the same text is kept already (it was in use twice at once), or there was no room to keep it.
    sqlite3_finalize(stmt);
}

std::filesystem::path registryFile(const std::filesystem::path& prefix) {
    return prefix / "registry.sqlite";
}

DWORD RegistryStore::current(std::shared_ptr<RegistryStore>& store) {
    const std::filesystem::path root = prefixRoot();
    if (root.empty()) return ERROR_CANTOPEN;
    const std::filesystem::path file = registryFile(root);
    OpenStore& slot = openStore();
    MutexLock lock(slot.mutex);
    if (slot.store && slot.file == file && slot.pid == ::getpid() && slot.identity &&
        identityOf(file) == slot.identity) {
        store = slot.store;
        return ERROR_SUCCESS;
    }
    if (slot.store && slot.pid != ::getpid()) {
        // A connection inherited over fork belongs to the parent; closing it here could disturb the
        // parent's locks, so it is left alone.
        new std::shared_ptr<RegistryStore>(std::move(slot.store));
    }
    if (createPrefix(root) != 0) return ERROR_CANTOPEN;
    static std::uint64_t opened = 0;  // guarded by the slot's lock
    std::shared_ptr<RegistryStore> fresh(new RegistryStore());
    fresh->serial_ = ++opened;
    if (DWORD err = fresh->open(file)) return err;
    slot.file = file;
    slot.identity = identityOf(file);
    slot.pid = ::getpid();
    slot.store = fresh;
    store = std::move(fresh);
    return ERROR_SUCCESS;
}

RegistryStore::~RegistryStore() {
    prepared_.clear();
    sqlite3_close_v2(db_);
}

DWORD RegistryStore::open(const std::filesystem::path& file) {
    MutexLock lock(mutex_);  // nobody else has the store yet; held so db_ keeps one rule
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (DWORD err = makeOwnerOnly(file)) return err;
    if (int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr); rc != SQLITE_OK) return fromSqlite(rc);
    prepared_.attach(db_);
    sqlite3_extended_result_codes(db_, 1);
    if (DWORD err = enterWalMode(db_)) return err;
    if (DWORD err = exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;")) return err;

    const std::string user = std::to_string(::getuid());
    const std::u16string userName(user.begin(), user.end());
    const DWORD laidOut = writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = exec(db_, kSchema)) return err;
        static constexpr struct {
            KeyId id;
            std::u16string_view name;
        } kRoots[] = {{kMachineRoot, u"HKEY_LOCAL_MACHINE"}, {kUsersRoot, u"HKEY_USERS"}};
        for (const auto& root : kRoots) {
            Statement insert(prepared_,
                             "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?, NULL, ?, ?)");
            if (DWORD err =
                    insert.bind(1, root.id).bind(2, nameBytes(root.name)).bind(3, foldName(root.name)).run())
                return err;
        }
        return ERROR_SUCCESS;
    });
    if (laidOut != ERROR_SUCCESS) return laidOut;
    lock.unlock();  // create takes it
    bool created = false;
    const std::u16string names[] = {userName};
    return create(kUsersRoot, names, currentUser_, created);
}

template <class Body>
DWORD RegistryStore::writeTransaction(Body&& body) {
    // BEGIN IMMEDIATE takes the write lock (waiting up to the busy time-out) before anything is read, so
    // two writers never deadlock upgrading their read locks.
    if (DWORD err = exec(db_, "BEGIN IMMEDIATE")) return err;
    DWORD err = body();
    if (err == ERROR_SUCCESS) err = exec(db_, "COMMIT");
    if (err != ERROR_SUCCESS)
        exec(db_, "ROLLBACK");
    else
        ++commits_;
    return err;
}

DWORD RegistryStore::generation(std::uint64_t& store, std::uint64_t& version, std::uint64_t& writes) {
    MutexLock lock(mutex_);
    Statement query(prepared_, "PRAGMA data_version");
    if (query.step() != SQLITE_ROW) return ERROR_GEN_FAILURE;
    store = serial_;
    version = static_cast<std::uint64_t>(query.integer(0));
    writes = commits_;
    return ERROR_SUCCESS;
}

DWORD RegistryStore::checkKey(KeyId key) {
    Statement query(prepared_, "SELECT 1 FROM keys WHERE id = ?");
    const int rc = query.bind(1, key).step();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_KEY_DELETED : fromSqlite(rc);
}

DWORD RegistryStore::findLocked(KeyId from, std::span<const std::u16string> names, KeyId& key) {
    if (DWORD err = checkKey(from)) return err;
    KeyId at = from;
    for (const std::u16string& name : names) {
        Statement query(prepared_, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
        const int rc = query.bind(1, at).bind(2, foldName(name)).step();
        if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
        if (rc != SQLITE_ROW) return fromSqlite(rc);
        at = query.integer(0);
    }
    key = at;
    return ERROR_SUCCESS;
}

DWORD RegistryStore::find(KeyId from, std::span<const std::u16string> names, KeyId& key) {
    MutexLock lock(mutex_);
    return findLocked(from, names, key);
}

DWORD RegistryStore::create(KeyId from, std::span<const std::u16string> names, KeyId& key, bool& created) {
    MutexLock lock(mutex_);
    created = false;
    return writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = checkKey(from)) return err;
        KeyId at = from;
        for (const std::u16string& name : names) {
            Statement query(prepared_, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
            const int rc = query.bind(1, at).bind(2, foldName(name)).step();
            if (rc == SQLITE_ROW) {
                at = query.integer(0);
                continue;
            }
            if (rc != SQLITE_DONE) return fromSqlite(rc);
            Statement insert(prepared_, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
            if (DWORD err = insert.bind(1, at).bind(2, nameBytes(name)).bind(3, foldName(name)).run())
                return err;
            at = sqlite3_last_insert_rowid(db_);
            created = true;
        }
        key = at;
        return ERROR_SUCCESS;
    });
}

DWORD RegistryStore::exists(KeyId key) {
    MutexLock lock(mutex_);
    return checkKey(key);
}

DWORD RegistryStore::getValue(KeyId key, std::u16string_view name, StoredValue& value) {
    MutexLock lock(mutex_);
    Statement query(prepared_, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
    const int rc = query.bind(1, key).bind(2, foldName(name)).step();
    if (rc == SQLITE_ROW) {
        value.name = nameFromBytes(query.bytes(0));
        value.type = static_cast<DWORD>(query.integer(1));
        value.data = query.bytes(2);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return fromSqlite(rc);
    const DWORD keyState = checkKey(key);
    return keyState ? keyState : ERROR_FILE_NOT_FOUND;
}

DWORD RegistryStore::setValue(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
    MutexLock lock(mutex_);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = checkKey(key)) return err;
        // An existing value keeps its row (and so its place in the enumeration) and its spelling.
        Statement upsert(prepared_,
                         "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                         " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        return upsert.bind(1, key)
            .bind(2, nameBytes(name))
            .bind(3, foldName(name))
            .bind(4, static_cast<std::int64_t>(type))
            .bind(5, bytes)
            .run();
    });
}

DWORD RegistryStore::deleteValue(KeyId key, std::u16string_view name) {
    MutexLock lock(mutex_);
    return writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = checkKey(key)) return err;
        Statement remove(prepared_, "DELETE FROM vals WHERE key = ? AND fold = ?");
        if (DWORD err = remove.bind(1, key).bind(2, foldName(name)).run()) return err;
        return sqlite3_changes(db_) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

DWORD RegistryStore::subkeyNames(KeyId key, std::vector<std::u16string>& names) {
    MutexLock lock(mutex_);
    names.clear();
    if (DWORD err = checkKey(key)) return err;
    Statement query(prepared_, "SELECT name FROM keys WHERE parent = ? ORDER BY fold");
    query.bind(1, key);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        names.push_back(nameFromBytes(query.bytes(0)));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fromSqlite(rc);
}

DWORD RegistryStore::values(KeyId key, std::vector<StoredValue>& values) {
    MutexLock lock(mutex_);
    values.clear();
    if (DWORD err = checkKey(key)) return err;
    Statement query(prepared_, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY id");
    query.bind(1, key);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        values.push_back(
            {nameFromBytes(query.bytes(0)), static_cast<DWORD>(query.integer(1)), query.bytes(2)});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fromSqlite(rc);
}

DWORD RegistryStore::deleteKey(KeyId key) {
    MutexLock lock(mutex_);
    if (key == kMachineRoot || key == kUsersRoot) return ERROR_ACCESS_DENIED;
    return writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = checkKey(key)) return err;
        Statement children(prepared_, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        const int rc = children.bind(1, key).step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE) return fromSqlite(rc);
        Statement remove(prepared_, "DELETE FROM keys WHERE id = ?");
        return remove.bind(1, key).run();
    });
}

DWORD RegistryStore::deleteTree(KeyId key, bool keepKey) {
    MutexLock lock(mutex_);
    if (!keepKey && (key == kMachineRoot || key == kUsersRoot)) return ERROR_ACCESS_DENIED;
    return writeTransaction([&]() PLAT_REQUIRES(mutex_) -> DWORD {
        if (DWORD err = checkKey(key)) return err;
        // The parent links cascade, so deleting the top keys takes every key and value below them.
        if (!keepKey) return Statement(prepared_, "DELETE FROM keys WHERE id = ?").bind(1, key).run();
        if (DWORD err = Statement(prepared_, "DELETE FROM keys WHERE parent = ?").bind(1, key).run())
            return err;
        return Statement(prepared_, "DELETE FROM vals WHERE key = ?").bind(1, key).run();
    });
}

}  // namespace plat::detail
