#include "platform/com/rpc_interfaces.h"

#include <deque>
#include "platform/base/mutex.h"

namespace plat::detail {
namespace {

struct Table {
    Mutex mutex;
    std::deque<InterfaceMarshaller> entries PLAT_GUARDED_BY(mutex);
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

bool registerInterface(const InterfaceMarshaller& marshaller) {
    Table& t = table();
    MutexLock lock(t.mutex);
    t.entries.push_back(marshaller);
    return true;
}

const InterfaceMarshaller* findInterface(const IID& iid) {
    Table& t = table();
    MutexLock lock(t.mutex);
    for (const InterfaceMarshaller& m : t.entries)
        if (m.iid == iid) return &m;  // a deque only added to keeps every address
    return nullptr;
}

}  // namespace plat::detail
