/*
 * Keeps the process-wide COM server state behind one mutex in a function-local static: the object
 * hooks, the once-only security settings, the registration flag and the uid pair the admission
 * check compares. The server reference count is a separate lock-free atomic. CoInitializeSecurity
 * succeeds only once, and only before classObjectRegistered has been called. objectCreated and
 * objectReleased look their hook up under the lock and run it outside the lock.
 */
#include "platform/com/server_process.h"

#include <unistd.h>
#include <atomic>
#include "platform/base/mutex.h"
#include "platform/com/local_server.h"

namespace plat {
namespace {

struct ServerState {
    Mutex mutex;
    std::function<void()> created PLAT_GUARDED_BY(mutex);
    std::function<void()> released PLAT_GUARDED_BY(mutex);
    std::optional<uid_t> peerUid PLAT_GUARDED_BY(mutex);
    std::optional<uid_t> ownUid PLAT_GUARDED_BY(mutex);
    bool securitySet PLAT_GUARDED_BY(mutex) = false;
    bool registered PLAT_GUARDED_BY(mutex) = false;
    // What CoInitializeSecurity was given; kept, never consulted.
    void* descriptor PLAT_GUARDED_BY(mutex) = nullptr;
    DWORD authenticationLevel PLAT_GUARDED_BY(mutex) = 0;
    DWORD impersonationLevel PLAT_GUARDED_BY(mutex) = 0;
    DWORD capabilities PLAT_GUARDED_BY(mutex) = 0;
};

ServerState& state() {
    // A function-local static is built on first use, and that is thread-safe, so the first caller
    // on any thread finds a ready mutex.
    static ServerState s;
    return s;
}

std::atomic<ULONG> g_serverCount{0};

// A pointer to member lets both hooks share one lookup; the copy keeps the function alive even if
// setServerObjectHooks replaces it while it runs.
void callHook(std::function<void()> ServerState::*hook) {
    std::function<void()> call;
    {
        ServerState& s = state();
        MutexLock lock(s.mutex);
        call = s.*hook;
    }
    if (call) call();  // outside the lock: a hook may register or revoke classes
}

}  // namespace

ULONG CoAddRefServerProcess() {
    return ++g_serverCount;
}

ULONG CoReleaseServerProcess() {
    ULONG count = g_serverCount.load();
    // The count never goes below zero: at 0 the loop ends without a store. compare_exchange_weak
    // reloads count when it fails, so a racing change is retried.
    while (count && !g_serverCount.compare_exchange_weak(count, count - 1)) {
    }
    // Returns the new count: from 3 this gives 2, from 0 it gives 0.
    return count ? count - 1 : 0;
}

void setServerObjectHooks(std::function<void()> created, std::function<void()> released) {
    ServerState& s = state();
    MutexLock lock(s.mutex);
    s.created = std::move(created);
    s.released = std::move(released);
}

HRESULT CoInitializeSecurity(void* descriptor, LONG, void*, void*, DWORD authenticationLevel,
                             DWORD impersonationLevel, void*, DWORD capabilities, void*) {
    ServerState& s = state();
    MutexLock lock(s.mutex);
    // A second call, or any call after a class object is registered, gets RPC_E_TOO_LATE and
    // changes nothing.
    if (s.securitySet || s.registered) return RPC_E_TOO_LATE;
    s.securitySet = true;
    s.descriptor = descriptor;
    s.authenticationLevel = authenticationLevel;
    s.impersonationLevel = impersonationLevel;
    s.capabilities = capabilities;
    return S_OK;
}

}  // namespace plat

namespace plat::detail {

void objectCreated() {
    callHook(&ServerState::created);
}

void objectReleased() {
    callHook(&ServerState::released);
}

bool callerAdmitted(uid_t peerUid) {
    ServerState& s = state();
    MutexLock lock(s.mutex);
    // Without test values the caller's uid is compared with geteuid(). A test peer replaces every
    // caller's uid, and a test own uid replaces geteuid(). Example: own 1000 with no peer admits a
    // connection from uid 1000 and rejects one from uid 0.
    return s.peerUid.value_or(peerUid) == s.ownUid.value_or(::geteuid());
}

void setUidsForTesting(std::optional<uid_t> peer, std::optional<uid_t> own) {
    ServerState& s = state();
    MutexLock lock(s.mutex);
    s.peerUid = peer;
    s.ownUid = own;
}

void classObjectRegistered() {
    ServerState& s = state();
    MutexLock lock(s.mutex);
    s.registered = true;
}

}  // namespace plat::detail
