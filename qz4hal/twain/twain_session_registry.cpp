/*
 * Keeps one process-wide map from session id to session behind a single mutex, created on first
 * use by registry(). New ids are the lowest gap in the ordered keys. Reserve parks a null entry so
 * a second open cannot take the same id. Add fills that entry, and Remove erases it. Notify runs
 * on a source's thread and writes the session's message and state under the same lock, so a
 * session erased before it is destroyed is never touched afterwards.
 */
#include "qz4hal/twain/twain_session_registry.h"

#include <map>
#include "platform/base/mutex.h"
#include "platform/kernel/events_semaphores.h"
#include "qz4hal/twain/twain_session.h"

namespace {

// An id held for an open still under way maps to null.
struct Registry {
    plat::Mutex mutex;  // guards sessions, and the notification fields of every session in it
    std::map<TW_INT32, CTWAINSession*> sessions PLAT_GUARDED_BY(mutex);
};

// Called with the registry's mutex held.
TW_INT32 smallestFreeId(const std::map<TW_INT32, CTWAINSession*>& sessions) {
    // The keys come in ascending order, so the first key that differs from the count marks a gap.
    // For keys {1,2,4}, id goes 1, 2, 3, and the loop breaks at key 4, giving 3.
    TW_INT32 id = 1;
    for (const auto& [taken, session] : sessions) {
        if (taken != id) break;
        ++id;
    }
    return id < 0x7FFFFFFF ? id : 0;
}

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

TW_INT32 CTWAINSessionRegistry::NextId() {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    return smallestFreeId(r.sessions);
}

TW_INT32 CTWAINSessionRegistry::Reserve() {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    const TW_INT32 id = smallestFreeId(r.sessions);
    if (id) r.sessions.emplace(id, nullptr);
    return id;
}

bool CTWAINSessionRegistry::Add(CTWAINSession* session) {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    // Ids of zero or below are refused, so the map only ever holds positive keys.
    if (!session || session->m_nId <= 0) return false;
    const auto [it, added] = r.sessions.emplace(session->m_nId, session);
    if (added) return true;
    // A slot that already holds a session refuses, even the same session. Only a reserved null
    // slot is filled.
    if (it->second) return false;
    it->second = session;
    return true;
}

void CTWAINSessionRegistry::Remove(TW_INT32 id) {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    r.sessions.erase(id);
}

CTWAINSession* CTWAINSessionRegistry::Find(TW_INT32 id) {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    const auto it = r.sessions.find(id);
    return it == r.sessions.end() ? nullptr : it->second;
}

bool CTWAINSessionRegistry::Notify(TW_INT32 id, TW_UINT16 message) {
    Registry& r = registry();
    const plat::MutexLock lock(r.mutex);
    const auto it = r.sessions.find(id);
    // A reserved slot whose open is still under way has no session yet, so it is treated as
    // absent.
    if (it == r.sessions.end() || !it->second) return false;
    CTWAINSession& session = *it->second;
    session.m_usLastMessage = message;
    if (message == MSG_XFERREADY) session.m_nState = 6;
    plat::SetEvent(session.m_hEvent);
    return true;
}
