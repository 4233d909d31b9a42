#include "support/xpath_cache.h"

#include <libxml/xpath.h>

void XPathCache::CompiledFree::operator()(xmlXPathCompExprPtr compiled) const noexcept {
    xmlXPathFreeCompExpr(compiled);
}

XPathCache& XPathCache::instance() {
    static XPathCache* const cache = new XPathCache();  // never destroyed: selections may outlive statics
    return *cache;
}

XPathCache::Compiled XPathCache::take(xmlXPathContextPtr context, const std::string& path) {
    {
        plat::MutexLock lock(m_lock);
        const auto it = m_index.find(path);
        if (it != m_index.end()) {
            Compiled compiled = std::move(it->second->second);
            m_entries.erase(it->second);
            m_index.erase(it);
            return compiled;
        }
    }
    // A plain path would be compiled to a pattern that is matched against every node of the tree below
    // the context, and the stores' documents grow read after read. In parentheses the same expression is
    // evaluated step by step along the child lists. A path with parentheses of its own is left as it is,
    // so the added pair can never match one of them.
    const std::string text = path.find_first_of("()") == std::string::npos ? "(" + path + ")" : path;
    return Compiled(xmlXPathCtxtCompile(context, reinterpret_cast<const xmlChar*>(text.c_str())));
}

void XPathCache::give(const std::string& path, Compiled compiled) noexcept {
    if (!compiled) return;
    plat::MutexLock lock(m_lock);
    // Another thread may have given back its own copy meanwhile: one is enough.
    if (m_index.count(path)) return;
    try {
        m_entries.emplace_front(path, std::move(compiled));
        try {
            m_index.emplace(path, m_entries.begin());
        } catch (...) {
            m_entries.pop_front();
            return;
        }
    } catch (...) {
        return;  // no room to keep it: the next take compiles again
    }
    if (m_entries.size() > kCapacity) {
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
}

std::size_t XPathCache::size() const {
    plat::MutexLock lock(m_lock);
    return m_entries.size();
}
