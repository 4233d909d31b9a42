/*
 * Keeps a process-wide list of interface marshallers, each tagged with an id from a counter that
 * only grows. A registration appends its marshaller under the table's mutex and, when destroyed,
 * removes exactly the entry with its id. findInterface walks the list in registration order and
 * returns the first entry whose IID matches, so the earliest registration still alive serves an
 * interface. waitsForOthers decides from a request's method and first argument whether the
 * dispatcher holds it back.
 */
#include "platform/com/rpc_interfaces.h"

#include <algorithm>
#include <list>
#include "platform/base/mutex.h"

namespace plat::detail {
namespace {

struct Entry {
    std::uint64_t id;
    InterfaceMarshaller marshaller;
};

struct Table {
    Mutex mutex;
    std::uint64_t lastId PLAT_GUARDED_BY(mutex) = 0;
    // A list, so that removing one entry leaves the address of every other one as it was.
    std::list<Entry> entries PLAT_GUARDED_BY(mutex);
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

bool InterfaceMarshaller::waitsForOthers(std::uint32_t method, WireReader arguments) const {
    return std::any_of(heldBackCalls.begin(), heldBackCalls.end(), [&](const HeldBackCall& held) {
        if (held.method != method) return false;
        // An entry without a first argument holds back every request of its method.
        if (!held.firstArgument) return true;
        std::int32_t first = 0;
        // A request too short to hold a 32-bit first argument is not held back by this entry.
        return arguments.i32(first) && first == *held.firstArgument;
    });
}

InterfaceRegistration::InterfaceRegistration(InterfaceMarshaller marshaller) {
    Table& t = table();
    MutexLock lock(t.mutex);
    // Pre-increment makes the first id 1, and the 64-bit counter is never expected to wrap, so ids
    // are not reused.
    id_ = ++t.lastId;
    t.entries.push_back({id_, std::move(marshaller)});
}

InterfaceRegistration::~InterfaceRegistration() {
    Table& t = table();
    MutexLock lock(t.mutex);
    // Removal goes by id, not IID, so another module's registration of the same interface stays
    // and then serves it.
    t.entries.remove_if([&](const Entry& e) { return e.id == id_; });
}

const InterfaceMarshaller* findInterface(const IID& iid) {
    Table& t = table();
    MutexLock lock(t.mutex);
    for (const Entry& e : t.entries)
        if (e.marshaller.iid == iid) return &e.marshaller;
    return nullptr;
}

}  // namespace plat::detail
