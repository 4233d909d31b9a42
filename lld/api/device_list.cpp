/*
 * Keeps opened driver objects in a list under one mutex and hands out numbered handles and leases
 * on them. Lock gives a holding lease, or an observing one with ZRNLLD_ERR_IN_USE when the node is
 * already held and force is off. Unlock and Close give a lease back and wake waiters on
 * m_released. Close unlists a node and waits until its own lease is the last, then closes the
 * driver outside the lock.
 */
#include "lld/api/device_list.h"

#include <algorithm>
#include "lld/contract/result_codes.h"

// The object moves into its node before the lock is taken. Handles come from a counter that only
// increases, so each Add gets a new one.
DeviceList::Handle DeviceList::Add(std::unique_ptr<LLDDeviceObject> object) {
    auto node = std::make_shared<Node>();
    node->object = std::move(object);
    plat::MutexLock guard(m_lock);
    node->handle = m_nextHandle++;
    m_nodes.push_back(node);
    return node->handle;
}

DWORD DeviceList::Lock(Handle handle, bool force, Lease& lease) {
    // The lease is cleared first, so an unknown handle leaves it empty. An observer lease still
    // points at the object but is counted apart and cannot Close.
    lease = {};
    plat::MutexLock guard(m_lock);
    const auto it =
        std::find_if(m_nodes.begin(), m_nodes.end(), [&](const auto& n) { return n->handle == handle; });
    if (it == m_nodes.end()) return ZRNLLD_ERR_INVALID_HANDLE;
    Node& node = **it;
    if (node.holders > 0 && !force) {
        ++node.observers;
        lease = {*it, node.object.get(), true};
        return ZRNLLD_ERR_IN_USE;
    }
    ++node.holders;
    lease = {*it, node.object.get(), false};
    return 0;
}

// Returns whether the node was still listed; an observer lease always reports true.
bool DeviceList::Unlock(Lease& lease) {
    if (!lease.node) return false;
    bool listed;
    {
        plat::MutexLock guard(m_lock);
        --(lease.observer ? lease.node->observers : lease.node->holders);
        listed = lease.node->listed || lease.observer;
    }
    m_released.notifyAll();
    lease = {};
    return listed;
}

bool DeviceList::Close(Lease& lease) {
    // Only a holding lease can close. A node already unlisted by another Close or at exit just
    // drops this hold.
    if (!lease.node || lease.observer) return false;
    std::shared_ptr<Node> node = std::move(lease.node);
    lease = {};
    {
        plat::MutexLock guard(m_lock);
        if (!node->listed) {
            --node->holders;
            m_released.notifyAll();
            return false;
        }
        node->listed = false;
        m_nodes.remove(node);
        // Waits until this caller's hold is the only one. With holders at 2 and observers at 1, it
        // sleeps until the other holder and the observer have both unlocked.
        while (node->holders != 1 || node->observers != 0)
            m_released.wait(guard);
        node->holders = 0;
    }
    // The node has left the list, so no new Lock can reach it while the driver is closed and
    // destroyed outside the mutex.
    node->object->CloseScanner();
    node->object.reset();
    return true;
}

void DeviceList::CloseAllAtExit() {
    std::list<std::shared_ptr<Node>> idle;
    {
        plat::MutexLock guard(m_lock);
        for (auto& node : m_nodes) {
            node->listed = false;
            if (node->holders == 0) idle.push_back(node);
        }
        // Every node moves to m_retired and stays alive, so late leases still point at valid
        // nodes; held nodes are not closed here.
        m_retired.splice(m_retired.end(), m_nodes);
    }
    // Closed but not deleted: a process on its way out runs no destructor that might still touch the device.
    for (auto& node : idle)
        node->object->CloseScanner();
}

std::size_t DeviceList::Count() const {
    plat::MutexLock guard(m_lock);
    return m_nodes.size();
}

DeviceList& Devices() {
    // Never destroyed: the exit handler and late calls may still use it while statics are torn down.
    static DeviceList* list = new DeviceList;
    return *list;
}
