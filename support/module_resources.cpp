#include "support/module_resources.h"

#include <vector>
#include "platform/base/mutex.h"
#include "platform/files/resource_table.h"

namespace {

// The table also answers the platform's calls that name this module by its handle (a bitmap or an icon
// loaded by id), for as long as the module is loaded.
struct Table {
    Table() { plat::registerModuleResources(this, &FindModuleResource); }
    ~Table() { plat::unregisterModuleResources(this); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    plat::Mutex mutex;
    std::vector<ModuleResource> resources PLAT_GUARDED_BY(mutex);
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

bool RegisterModuleResources(std::span<const ModuleResource> resources) {
    Table& t = table();
    plat::MutexLock lock(t.mutex);
    for (const ModuleResource& r : resources)
        if (!r.type.empty()) t.resources.push_back(r);
    return true;
}

std::optional<std::span<const unsigned char>> FindModuleResource(std::u16string_view type, int id) {
    Table& t = table();
    plat::MutexLock lock(t.mutex);
    for (const ModuleResource& r : t.resources)
        if (r.type == type && r.id == id) return r.data;
    return std::nullopt;
}
