/*
 * Keeps nodes removed from a libxml2 tree alive while references still point into them. XmlNodeRef
 * and XmlNodeList pin nodes in their XmlDocument by count. release either frees an unlinked
 * subtree at once or, when a pin lies inside it, keeps it in the detached list, and unpin frees
 * such a subtree when its last inner pin goes. Each reference holds the document's shared_ptr, so
 * the document and its detached subtrees outlive the last reference.
 */
#include "support/xml_document.h"

#include <libxml/tree.h>
#include <algorithm>

XmlDocument::~XmlDocument() {
    // Detached subtrees are no longer linked into the document, so freeing the document would not
    // reach them.
    for (xmlNodePtr subtree : m_detached)
        xmlFreeNode(subtree);
    xmlFreeDoc(m_pDoc);
}

xmlNodePtr XmlDocument::node() const noexcept {
    return reinterpret_cast<xmlNodePtr>(m_pDoc);
}

void XmlDocument::pin(xmlNodePtr node) {
    ++m_pins[node];
}

void XmlDocument::unpin(xmlNodePtr node) noexcept {
    const auto it = m_pins.find(node);
    if (it == m_pins.end()) return;
    if (--it->second) return;
    m_pins.erase(it);
    if (m_detached.empty()) return;
    // The last pin on a node inside a removed subtree may be what kept that subtree alive.
    xmlNodePtr root = node;
    // Climbs to the top of the tree that holds the node; for a node still in the document this is
    // the document node, which is never in the detached list.
    while (root->parent)
        root = root->parent;
    const auto detached = std::find(m_detached.begin(), m_detached.end(), root);
    if (detached != m_detached.end() && !pinnedWithin(root)) {
        m_detached.erase(detached);
        xmlFreeNode(root);
    }
}

void XmlDocument::release(xmlNodePtr subtree) noexcept {
    if (!subtree) return;
    if (!pinnedWithin(subtree)) {
        xmlFreeNode(subtree);
        return;
    }
    try {
        m_detached.push_back(subtree);
    } catch (...) {
        // No room to remember it: leaking the subtree is the only safe choice while it is referenced.
    }
}

bool XmlDocument::pinnedWithin(const _xmlNode* subtree) const noexcept {
    if (m_pins.empty()) return false;
    // Look the subtree's own nodes up while that is the cheaper walk; a large subtree is checked the
    // other way round, from each pinned node up through its ancestors.
    std::size_t budget = m_pins.size();
    auto pinned = [&](const _xmlNode* n) { return m_pins.count(const_cast<_xmlNode*>(n)) != 0; };
    bool small = true;
    for (const _xmlNode* n = subtree; n && small;) {
        if (pinned(n)) return true;
        if (n->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* a = n->properties; a; a = a->next) {
                if (pinned(reinterpret_cast<const _xmlNode*>(a))) return true;
                for (const _xmlNode* t = a->children; t; t = t->next)
                    if (pinned(t)) return true;
            }
        }
        // Each visited node spends one unit; once as many nodes as there are pins have been
        // walked, the walk stops and the ancestor search takes over.
        small = --budget > 0;
        if (n->children && n->type != XML_ENTITY_REF_NODE) {
            n = n->children;
            continue;
        }
        // Climbs back to a node with a next sibling but never past the subtree's root, so the
        // root's own siblings are not searched.
        while (n && n != subtree && !n->next)
            n = n->parent;
        n = n && n != subtree ? n->next : nullptr;
    }
    if (small) return false;
    for (const auto& [node, count] : m_pins) {
        for (const _xmlNode* n = node; n; n = n->parent)
            if (n == subtree) return true;
    }
    return false;
}

XmlNodeRef::XmlNodeRef(std::shared_ptr<XmlDocument> owner, xmlNodePtr node)
    : m_owner(node ? std::move(owner) : nullptr), m_pNode(m_owner ? node : nullptr) {
    if (m_pNode) m_owner->pin(m_pNode);
}

XmlNodeRef::XmlNodeRef(XmlNodeRef&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_pNode(std::exchange(other.m_pNode, nullptr)) {}

// Takes its argument by value and swaps, so the previous node is unpinned when `other` is
// destroyed.
XmlNodeRef& XmlNodeRef::operator=(XmlNodeRef other) noexcept {
    std::swap(m_owner, other.m_owner);
    std::swap(m_pNode, other.m_pNode);
    return *this;
}

void XmlNodeRef::reset() noexcept {
    if (m_pNode) m_owner->unpin(m_pNode);
    m_pNode = nullptr;
    m_owner.reset();
}

XmlNodeList::XmlNodeList(std::shared_ptr<XmlDocument> owner, std::vector<xmlNodePtr> nodes)
    : m_owner(std::move(owner)), m_nodes(std::move(nodes)) {
    std::size_t pinned = 0;
    try {
        // If a pin throws partway, only the nodes already pinned are unpinned before rethrowing,
        // since the destructor does not run after a throwing constructor.
        for (; pinned < m_nodes.size(); ++pinned)
            m_owner->pin(m_nodes[pinned]);
    } catch (...) {
        for (std::size_t i = 0; i < pinned; ++i)
            m_owner->unpin(m_nodes[i]);
        throw;
    }
}

XmlNodeList::~XmlNodeList() {
    for (xmlNodePtr node : m_nodes)
        m_owner->unpin(node);
}

XmlNodeRef XmlNodeList::nextNode() {
    if (m_next >= m_nodes.size()) return {};
    return XmlNodeRef(m_owner, m_nodes[m_next++]);
}
