#include "support/module_resources.h"

#include <mutex>
#include <vector>

namespace {

struct Table {
    std::mutex mutex;
    std::vector<ModuleResource> resources;  // guarded by mutex
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

bool RegisterModuleResources(std::span<const ModuleResource> resources) {
    std::lock_guard lock(table().mutex);
    for (const ModuleResource& r : resources)
        if (!r.type.empty()) table().resources.push_back(r);
    return true;
}

std::optional<std::span<const unsigned char>> FindModuleResource(std::u16string_view type, int id) {
    std::lock_guard lock(table().mutex);
    for (const ModuleResource& r : table().resources)
        if (r.type == type && r.id == id) return r.data;
    return std::nullopt;
}
