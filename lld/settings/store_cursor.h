#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "support/msxml6_store_bstr.h"
#include "support/store_bookmark.h"

// Small helpers over the settings store: owned bookmarks and texts as optional strings.

// A bookmark of a store's cursor, freed with the store's FreePosition.
class StorePosition final {
  public:
    explicit StorePosition(MSXML6StoreBSTR& store) : m_store(&store), m_pMark(store.GetPosition()) {}
    StorePosition(StorePosition&& other) noexcept
        : m_store(other.m_store), m_pMark(std::exchange(other.m_pMark, nullptr)) {}
    StorePosition& operator=(StorePosition&&) = delete;
    ~StorePosition() { m_store->FreePosition(m_pMark); }

    explicit operator bool() const { return m_pMark != nullptr; }
    void Restore() const { m_store->SetPosition(m_pMark); }

  private:
    MSXML6StoreBSTR* m_store;
    StoreBookmark* m_pMark;
};

// The bookmarks of every node `path` selects, in document order; the cursor ends on the last one.
inline std::vector<StorePosition> SelectAll(MSXML6StoreBSTR& store, const std::u16string& path) {
    std::vector<StorePosition> nodes;
    if (!store.SetContext(path.c_str())) return nodes;
    do {
        nodes.emplace_back(store);
    } while (store.SeekNextNode());
    return nodes;
}

// The bookmarks of the context's children, in order; the cursor is left on the context.
inline std::vector<StorePosition> ChildPositions(MSXML6StoreBSTR& store) {
    std::vector<StorePosition> children;
    StorePosition parent(store);
    if (store.SeekFirstChild()) {
        do {
            children.emplace_back(store);
        } while (store.SeekNextSibling());
    }
    parent.Restore();
    return children;
}

// The text of the first node `path` selects from the context.
inline std::optional<std::u16string> TextAt(MSXML6StoreBSTR& store, const std::u16string& path) {
    plat::Bstr text;
    if (!store.GetString(path.c_str(), text)) return std::nullopt;
    return std::u16string(text.view());
}

// The context's attribute.
inline std::optional<std::u16string> AttributeOf(MSXML6StoreBSTR& store, const char16_t* name) {
    plat::Bstr text;
    if (!store.GetAttribute(name, text)) return std::nullopt;
    return std::u16string(text.view());
}

// The context's text.
inline std::optional<std::u16string> ContextText(MSXML6StoreBSTR& store) {
    plat::Bstr text;
    if (!store.GetString(text)) return std::nullopt;
    return std::u16string(text.view());
}

// The whole document's text.
inline std::u16string DocumentText(MSXML6StoreBSTR& store) {
    plat::Bstr text;
    if (!store.GetXML(text)) return {};
    return std::u16string(text.view());
}
