#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include "lld/api/driver_object.h"
#include "platform/base/mutex.h"

// The process's open devices (`g_lst_Devices`) and their busy marks.
//
// A handle is a unique number that is never reused and never 0, looked up in the list, so a stale handle
// can never reach a newer device object. The busy mark counts its holders: a forced call may enter a
// device another call holds, and the mark is free only when both have left. Closing unlinks the device
// first (no new call can enter), then waits for the other holders to leave before the object is closed
// and deleted, outside the lock. The lock guards the list and the marks only; no device work runs under it.
class DeviceList {
  public:
    using Handle = std::uint64_t;

    struct Node;
    // A call's hold on a device, released with Unlock. A call refused because the device is busy still
    // observes the object (its texts go into the result document), so a close waits for it too.
    struct Lease {
        std::shared_ptr<Node> node;
        LLDDeviceObject* object = nullptr;
        bool observer = false;  // refused: the busy mark is not this call's
        explicit operator bool() const { return object != nullptr; }
    };

    // Lists an opened object; returns its handle.
    Handle Add(std::unique_ptr<LLDDeviceObject> object);

    // Takes the busy mark of `handle`: 0 with the lease, 0x8003 for an unknown handle, 0x8008 for a device
    // another call holds (unless `force`), with an observing lease.
    DWORD Lock(Handle handle, bool force, Lease& lease);

    // Releases a lease. False when the call held the mark and the device was closed meanwhile.
    bool Unlock(Lease& lease);

    // Closes the leased device: unlinks it, waits until the caller is its only holder, then calls
    // CloseScanner and deletes the object. The lease is spent. False when it was not listed.
    bool Close(Lease& lease);

    // At process exit: closes the objects whose mark is free and forgets them all (busy ones are left to
    // the calls that hold them).
    void CloseAllAtExit();

    std::size_t Count() const;

  private:
    mutable plat::Mutex m_lock;
    plat::CondVar m_released;
    std::list<std::shared_ptr<Node>> m_nodes PLAT_GUARDED_BY(m_lock);    // in order of opening
    std::list<std::shared_ptr<Node>> m_retired PLAT_GUARDED_BY(m_lock);  // closed at exit, never deleted
    Handle m_nextHandle PLAT_GUARDED_BY(m_lock) = 1;
};

struct DeviceList::Node {
    Handle handle;
    std::unique_ptr<LLDDeviceObject> object;
    int holders = 0;     // guarded by the list's lock: calls inside the device
    int observers = 0;   // guarded by the list's lock: refused calls still reading the object's texts
    bool listed = true;  // guarded by the list's lock
};

// The process-wide list of the exports.
DeviceList& Devices();
