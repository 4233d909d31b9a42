/*
 * Serves each RegistryView call in one of two ways. A plain view passes its own key id straight to
 * the store. A merged view keeps only its path below Software\Classes. On each call it finds that
 * path under the current user's key and under kMachineRoot through layers(). Reads try the user
 * layer first and fall back to the machine layer, writes go to the machine layer whenever it
 * exists, and deletions reach both layers. Store error numbers are passed on unchanged.
 */
#include "platform/registry/registry_view.h"

#include <algorithm>
#include <optional>
#include "platform/base/win32_error.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registry.h"

namespace plat::detail {
namespace {

// Turns a path into the full one below a root, e.g. {".txt"} into {"Software", "Classes", ".txt"};
// an empty path gives the Classes key itself.
std::vector<std::u16string> underClasses(const std::vector<std::u16string>& path) {
    std::vector<std::u16string> names{u"Software", u"Classes"};
    names.insert(names.end(), path.begin(), path.end());
    return names;
}

// A missing key is no error when looking for a layer.
DWORD findLayer(RegistryStore& store, KeyId root, const std::vector<std::u16string>& names,
                std::optional<KeyId>& layer) {
    KeyId key = 0;
    const DWORD err = store.find(root, names, key);
    if (err == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    // `layer` is set only on success and never reset, so each caller passes a freshly made Layers.
    if (err == ERROR_SUCCESS) layer = key;
    return err;
}

}  // namespace

RegistryView RegistryView::plain(std::shared_ptr<RegistryStore> store, KeyId key) {
    RegistryView view;
    view.store_ = std::move(store);
    view.key_ = key;
    return view;
}

// key_ stays 0 and is never read for a merged view; an empty classesPath_ means the root of the
// view.
RegistryView RegistryView::classesRoot(std::shared_ptr<RegistryStore> store) {
    RegistryView view;
    view.store_ = std::move(store);
    view.merged_ = true;
    return view;
}

// Appends `names` to this view's path, e.g. {"A"} and {"B", "C"} give {"A", "B", "C"}.
std::vector<std::u16string> RegistryView::joined(std::span<const std::u16string> names) const {
    std::vector<std::u16string> path = classesPath_;
    path.insert(path.end(), names.begin(), names.end());
    return path;
}

// Looks up the user layer before the machine layer. A failure other than a missing key in the user
// lookup returns before the machine lookup runs. For a non-empty path, success means at least one
// layer was found.
DWORD RegistryView::layers(const std::vector<std::u16string>& path, Layers& found) const {
    const std::vector<std::u16string> names = underClasses(path);
    if (DWORD err = findLayer(*store_, store_->currentUser(), names, found.user)) return err;
    if (DWORD err = findLayer(*store_, kMachineRoot, names, found.machine)) return err;
    // The root of the view exists even before either Classes key does.
    if (!found.user && !found.machine && !path.empty()) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

DWORD RegistryView::open(std::span<const std::u16string> names, RegistryView& sub) const {
    if (!merged_) {
        KeyId key = 0;
        if (DWORD err = store_->find(key_, names, key)) return err;
        sub = plain(store_, key);
        return ERROR_SUCCESS;
    }
    // A merged sub-view holds no key id, only the path, so a layer deleted later makes the
    // sub-view's next call answer missing.
    std::vector<std::u16string> path = joined(names);
    Layers found;
    if (DWORD err = layers(path, found)) return err;
    sub = classesRoot(store_);
    sub.classesPath_ = std::move(path);
    return ERROR_SUCCESS;
}

DWORD RegistryView::create(std::span<const std::u16string> names, RegistryView& sub, bool& created) const {
    created = false;
    if (!merged_) {
        KeyId key = 0;
        if (DWORD err = store_->create(key_, names, key, created)) return err;
        sub = plain(store_, key);
        return ERROR_SUCCESS;
    }
    std::vector<std::u16string> path = joined(names);
    // The new keys go to the layer of their nearest existing parent: the user's only when that parent
    // exists under the user's Classes alone.
    KeyId root = kMachineRoot;
    // Walks from the full path down to its first component, and the first prefix found in any
    // layer decides. For {"A", "B", "C"} with A\B only under the user, length 2 picks the user's
    // root. If A\B exists in both layers, the machine layer is picked. If nothing exists, or the
    // path is empty, the root stays the machine's.
    for (std::size_t length = path.size(); length > 0; --length) {
        Layers found;
        const std::vector<std::u16string> prefix(path.begin(),
                                                 path.begin() + static_cast<std::ptrdiff_t>(length));
        const DWORD err = layers(prefix, found);
        if (err == ERROR_FILE_NOT_FOUND) continue;
        if (err != ERROR_SUCCESS) return err;
        if (!found.machine) root = store_->currentUser();
        break;
    }
    KeyId key = 0;
    // The whole path is created below the chosen root, so keys already there are reused and only
    // the missing tail is made.
    if (DWORD err = store_->create(root, underClasses(path), key, created)) return err;
    sub = classesRoot(store_);
    sub.classesPath_ = std::move(path);
    return ERROR_SUCCESS;
}

DWORD RegistryView::getValue(std::u16string_view name, StoredValue& value) const {
    if (!merged_) return store_->getValue(key_, name, value);
    Layers found;
    if (DWORD err = layers(classesPath_, found)) return err;
    for (const std::optional<KeyId>& layer : {found.user, found.machine}) {
        if (!layer) continue;
        const DWORD err = store_->getValue(*layer, name, value);
        // A success or any error other than a missing value ends the search, so a user value hides
        // the machine's value of the same name.
        if (err != ERROR_FILE_NOT_FOUND) return err;
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD RegistryView::setValue(std::u16string_view name, DWORD type, std::span<const BYTE> data) const {
    if (!merged_) return store_->setValue(key_, name, type, data);
    Layers found;
    if (DWORD err = layers(classesPath_, found)) return err;
    // The machine layer is written whenever it exists, even when the user layer has the same key.
    if (found.machine) return store_->setValue(*found.machine, name, type, data);
    if (found.user) return store_->setValue(*found.user, name, type, data);
    // The root of the view before any Classes key exists: make the machine's.
    KeyId key = 0;
    bool created = false;
    // Reached only for the empty path, because layers() already answered missing for a deeper path
    // with no layer; this creates HKLM\Software\Classes.
    if (DWORD err = store_->create(kMachineRoot, underClasses({}), key, created)) return err;
    return store_->setValue(key, name, type, data);
}

DWORD RegistryView::deleteValue(std::u16string_view name) const {
    if (!merged_) return store_->deleteValue(key_, name);
    Layers found;
    if (DWORD err = layers(classesPath_, found)) return err;
    bool deleted = false;
    for (const std::optional<KeyId>& layer : {found.user, found.machine}) {
        if (!layer) continue;
        const DWORD err = store_->deleteValue(*layer, name);
        if (err == ERROR_SUCCESS) deleted = true;
        // Success in at least one layer is enough. A real error stops at once, possibly after the
        // user's copy is already gone.
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) return err;
    }
    return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD RegistryView::subkeyNames(std::vector<std::u16string>& names) const {
    if (!merged_) return store_->subkeyNames(key_, names);
    Layers found;
    if (DWORD err = layers(classesPath_, found)) return err;
    // The union in fold order; a name in both layers keeps the user's spelling.
    std::vector<std::pair<std::string, std::u16string>> merged;
    for (const std::optional<KeyId>& layer : {found.user, found.machine}) {
        if (!layer) continue;
        std::vector<std::u16string> layerNames;
        if (DWORD err = store_->subkeyNames(*layer, layerNames)) return err;
        for (std::u16string& name : layerNames) {
            // Names are compared by fold, and the user layer is read first, so a user name is kept
            // and the machine's copy of it is skipped.
            std::string fold = foldName(name);
            const bool seen =
                std::any_of(merged.begin(), merged.end(), [&](const auto& e) { return e.first == fold; });
            if (!seen) merged.emplace_back(std::move(fold), std::move(name));
        }
    }
    // Folds are unique after the step above, so this sort alone decides the order.
    std::sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // `names` is touched only after both layers were read, so on an error it keeps its old
    // contents.
    names.clear();
    for (auto& entry : merged)
        names.push_back(std::move(entry.second));
    return ERROR_SUCCESS;
}

DWORD RegistryView::values(std::vector<StoredValue>& values) const {
    if (!merged_) return store_->values(key_, values);
    Layers found;
    if (DWORD err = layers(classesPath_, found)) return err;
    // The user's values first, then the machine's that the user's do not hide.
    values.clear();
    for (const std::optional<KeyId>& layer : {found.user, found.machine}) {
        if (!layer) continue;
        std::vector<StoredValue> layerValues;
        if (DWORD err = store_->values(*layer, layerValues)) return err;
        for (StoredValue& value : layerValues) {
            const std::string fold = foldName(value.name);
            const bool hidden = std::any_of(values.begin(), values.end(),
                                            [&](const StoredValue& v) { return foldName(v.name) == fold; });
            // The order is the user's values in the order of first writing, then the machine's,
            // each in that order.
            if (!hidden) values.push_back(std::move(value));
        }
    }
    return ERROR_SUCCESS;
}

DWORD RegistryView::deleteKey(std::span<const std::u16string> names) const {
    // The view cannot delete itself; an empty path is refused.
    if (names.empty()) return ERROR_INVALID_PARAMETER;
    if (!merged_) {
        KeyId key = 0;
        if (DWORD err = store_->find(key_, names, key)) return err;
        return store_->deleteKey(key);
    }
    RegistryView sub;
    if (DWORD err = open(names, sub)) return err;
    std::vector<std::u16string> children;
    if (DWORD err = sub.subkeyNames(children)) return err;
    // Subkeys in either layer block the deletion, since the merged list is checked and not each
    // layer alone.
    if (!children.empty()) return ERROR_ACCESS_DENIED;
    Layers found;
    if (DWORD err = layers(sub.classesPath_, found)) return err;
    // The user layer is deleted first, so a failure in the machine layer leaves the user's key
    // already deleted.
    for (const std::optional<KeyId>& layer : {found.user, found.machine})
        if (layer)
            if (DWORD err = store_->deleteKey(*layer)) return err;
    return ERROR_SUCCESS;
}

DWORD RegistryView::deleteTree(std::span<const std::u16string> names) const {
    // Example: deleteTree({}) on the merged root empties both Classes keys and keeps them.
    const bool keepKey = names.empty();
    if (!merged_) {
        KeyId key = key_;
        if (!keepKey)
            if (DWORD err = store_->find(key_, names, key)) return err;
        return store_->deleteTree(key, keepKey);
    }
    const std::vector<std::u16string> path = joined(names);
    Layers found;
    if (DWORD err = layers(path, found)) return err;
    for (const std::optional<KeyId>& layer : {found.user, found.machine})
        if (layer)
            if (DWORD err = store_->deleteTree(*layer, keepKey)) return err;
    return ERROR_SUCCESS;
}

}  // namespace plat::detail
