#pragma once
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

// One parsed or created DOM document, shared by the store that made it and by every reference into it.
//
// The store's cursor and its bookmarks refer to nodes that later calls may remove from the tree. Removed
// nodes must stay alive while anything still refers to them, as they do with a reference-counted DOM, so
// every reference pins its node here. A removed subtree is freed at once when nothing inside it is pinned;
// otherwise it is kept aside and freed when its last pin goes, or with the document.
// Belongs to one thread at a time, like the store.
class XmlDocument final {
  public:
    // Takes ownership of `doc` (never null).
    explicit XmlDocument(_xmlDoc* doc) noexcept : m_pDoc(doc) {}
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    ~XmlDocument();

    _xmlDoc* doc() const noexcept { return m_pDoc; }
    // The document as a node (the root of its tree).
    _xmlNode* node() const noexcept;

    void pin(_xmlNode* node);
    void unpin(_xmlNode* node) noexcept;

    // Takes a subtree that was just unlinked from its tree (an element, text, attribute, ...).
    void release(_xmlNode* subtree) noexcept;

  private:
    bool pinnedWithin(const _xmlNode* subtree) const noexcept;

    _xmlDoc* m_pDoc;
    std::unordered_map<_xmlNode*, std::size_t> m_pins;
    std::vector<_xmlNode*> m_detached;  // removed subtrees that still hold pinned nodes
};

// A counted reference to one node: it keeps the node and its document alive. Empty when default-made.
class XmlNodeRef final {
  public:
    XmlNodeRef() noexcept = default;
    XmlNodeRef(std::shared_ptr<XmlDocument> owner, _xmlNode* node);
    XmlNodeRef(const XmlNodeRef& other) : XmlNodeRef(other.m_owner, other.m_pNode) {}
    XmlNodeRef(XmlNodeRef&& other) noexcept;
    XmlNodeRef& operator=(XmlNodeRef other) noexcept;
    ~XmlNodeRef() { reset(); }

    void reset() noexcept;
    // Another node of the same document.
    XmlNodeRef sibling(_xmlNode* node) const { return XmlNodeRef(m_owner, node); }

    _xmlNode* get() const noexcept { return m_pNode; }
    explicit operator bool() const noexcept { return m_pNode != nullptr; }
    const std::shared_ptr<XmlDocument>& owner() const noexcept { return m_owner; }

  private:
    std::shared_ptr<XmlDocument> m_owner;
    _xmlNode* m_pNode = nullptr;
};

// The result of one XPath selection, walked by nextNode. The store and its bookmarks share one list, so
// they share its position too.
class XmlNodeList final {
  public:
    XmlNodeList(std::shared_ptr<XmlDocument> owner, std::vector<_xmlNode*> nodes);
    XmlNodeList(const XmlNodeList&) = delete;
    XmlNodeList& operator=(const XmlNodeList&) = delete;
    ~XmlNodeList();

    // The next node, or an empty reference at the end of the list.
    XmlNodeRef nextNode();
    std::size_t size() const noexcept { return m_nodes.size(); }

  private:
    std::shared_ptr<XmlDocument> m_owner;
    std::vector<_xmlNode*> m_nodes;
    std::size_t m_next = 0;
};
