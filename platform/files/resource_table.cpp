// Modules are told apart by their link map: the same entry answers for the address a module registers
// from and for the handle a caller holds, whichever reference of the module that handle came from.
#include "platform/files/resource_table.h"

#include <dlfcn.h>
#include <link.h>
#include <algorithm>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"

namespace plat {
namespace {

struct Entry {
    const link_map* module;
    ResourceFinder finder;
};

struct Registry {
    Mutex mutex;
    std::vector<Entry> entries PLAT_GUARDED_BY(mutex);
};

// Never destroyed: modules unregister from their own static destructors, which may run after ours.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

const link_map* mapOfAddress(const void* anchor) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
    return map;
}

// A handle is looked for among the loaded modules before anything is asked of it, so a stale or made-up
// one is refused rather than handed to the loader. The loader's handles are its link-map entries.
const link_map* mapOfModule(HMODULE module) {
    void* self = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    link_map* first = nullptr;
    if (!self || ::dlinfo(self, RTLD_DI_LINKMAP, &first) != 0) first = nullptr;
    if (self) ::dlclose(self);
    if (!module) return first;
    for (const link_map* map = first; map; map = map->l_next)
        if (static_cast<const void*>(map) == static_cast<const void*>(module)) return map;
    return nullptr;
}

}  // namespace

bool registerModuleResources(const void* anchor, ResourceFinder finder) {
    const link_map* map = mapOfAddress(anchor);
    if (!map || !finder) return false;
    Registry& r = registry();
    MutexLock lock(r.mutex);
    auto it =
        std::find_if(r.entries.begin(), r.entries.end(), [&](const Entry& e) { return e.module == map; });
    if (it != r.entries.end())
        it->finder = finder;
    else
        r.entries.push_back({map, finder});
    return true;
}

void unregisterModuleResources(const void* anchor) {
    const link_map* map = mapOfAddress(anchor);
    Registry& r = registry();
    MutexLock lock(r.mutex);
    std::erase_if(r.entries, [&](const Entry& e) { return e.module == map; });
}

std::optional<std::span<const unsigned char>> findModuleResource(HMODULE module, std::u16string_view type,
                                                                 int id) {
    const link_map* map = mapOfModule(module);
    if (!map) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    ResourceFinder finder = nullptr;
    {
        Registry& r = registry();
        MutexLock lock(r.mutex);
        for (const Entry& e : r.entries)
            if (e.module == map) finder = e.finder;
    }
    // The module's own lookup takes its own lock; ours is not held across it.
    auto found = finder ? finder(type, id) : std::nullopt;
    if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return found;
}

}  // namespace plat
