/*
 * Keeps one process-wide level cell per feature name, handed out as pointers that stay valid, plus
 * the names in the order they were first added. One mutex guards both the map and the name list;
 * levels are written into the cells with relaxed order.
 */
#include "support/feature_levels.h"

#include <map>
#include "platform/base/mutex.h"

namespace {

struct FeatureLevelRegistry {
    plat::Mutex lock;
    std::map<std::u16string, LevelCell> levels PLAT_GUARDED_BY(lock);  // nodes never move
    std::vector<std::u16string> names PLAT_GUARDED_BY(lock);
};

FeatureLevelRegistry& registry() {
    static FeatureLevelRegistry r;
    return r;
}

// Called with the registry lock held.
LevelCell& findOrAdd(FeatureLevelRegistry& r, std::u16string feature) PLAT_REQUIRES(r.lock) {
    // try_emplace leaves an existing cell untouched, so a repeated name keeps its level and is
    // listed once; a new cell starts at 0.
    auto [it, added] = r.levels.try_emplace(feature, 0u);
    if (added) r.names.push_back(std::move(feature));
    return it->second;
}

}  // namespace

LevelCell* FindOrAddFeatureLevel(std::u16string feature) {
    FeatureLevelRegistry& r = registry();
    plat::MutexLock guard(r.lock);
    // The pointer stays usable after the lock is released, because nothing here erases map nodes.
    return &findOrAdd(r, std::move(feature));
}

std::vector<std::u16string> GetRegisteredFeatures() {
    FeatureLevelRegistry& r = registry();
    plat::MutexLock guard(r.lock);
    // Returns a copy, so the caller can iterate without holding the lock.
    return r.names;
}

void SetFeatureLevel(const std::u16string& feature, DWORD level) {
    FeatureLevelRegistry& r = registry();
    plat::MutexLock guard(r.lock);
    // Setting the level of an unknown feature also registers it.
    findOrAdd(r, feature).store(level, std::memory_order_relaxed);
}
