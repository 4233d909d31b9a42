#include "qz4hal/twain/twain_session_registry.h"

#include <map>
#include <mutex>
#include "platform/kernel/events_semaphores.h"
#include "qz4hal/twain/twain_session.h"

namespace {

struct Registry {
    std::mutex mutex;  // guards sessions, and the notification fields of every session in it
    std::map<TW_INT32, CTWAINSession*> sessions;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

TW_INT32 CTWAINSessionRegistry::NextId() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    TW_INT32 id = 1;
    for (const auto& [taken, session] : r.sessions) {
        if (taken != id) break;
        ++id;
    }
    return id < 0x7FFFFFFF ? id : 0;
}

bool CTWAINSessionRegistry::Add(CTWAINSession* session) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    return session && session->m_nId > 0 && r.sessions.emplace(session->m_nId, session).second;
}

void CTWAINSessionRegistry::Remove(TW_INT32 id) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.sessions.erase(id);
}

CTWAINSession* CTWAINSessionRegistry::Find(TW_INT32 id) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto it = r.sessions.find(id);
    return it == r.sessions.end() ? nullptr : it->second;
}

bool CTWAINSessionRegistry::Notify(TW_INT32 id, TW_UINT16 message) {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    const auto it = r.sessions.find(id);
    if (it == r.sessions.end()) return false;
    CTWAINSession& session = *it->second;
    session.m_usLastMessage = message;
    if (message == MSG_XFERREADY) session.m_nState = 6;
    plat::SetEvent(session.m_hEvent);
    return true;
}
