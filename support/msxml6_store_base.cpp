/*
 * Implements the untyped store operations on MSXML6Root's shared state, each run inside guarded so
 * that an exception becomes a false or zero result with E_OUTOFMEMORY or E_FAIL. Navigation moves
 * context and current together through moveTo. Steps from the current node first call haveCurrent,
 * which falls back to SeekRootNode. Edits copy another store's context deep into this document
 * with copyOtherContext, check DomCanAppend before linking, and hand nodes taken out of the tree
 * to their owning document's release. Bookmarks capture and restore the context, current node and
 * selection.
 */
#include "support/msxml6_store_base.h"

#include <libxml/tree.h>
#include <memory>
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "support/store_bookmark.h"
#include "support/wide_to_int.h"
#include "support/xml_dom.h"

MSXML6StoreBase::MSXML6StoreBase() : LoggingMixin(u"MSXML6StoreBase") {}

MSXML6StoreBase::~MSXML6StoreBase() = default;

bool MSXML6StoreBase::Initialize() {
    return guarded(false, [&] {
        // An existing document is released first; the explicit resets also cover a store that
        // never had one.
        if (m_pDocument) Uninitialize();
        m_pContext.reset();
        m_pCurrent.reset();
        return createDocument();
    });
}

void MSXML6StoreBase::Uninitialize() {
    releaseState();
}

void MSXML6StoreBase::Destroy() {
    // The object must have been made with new, and it may not be used after this call.
    delete this;
}

bool MSXML6StoreBase::SeekRootNode() {
    return guarded(false, [&] {
        // "/" selects the document node; the result of SeekFirstChild is ignored, so the seek
        // succeeds even for a childless document.
        const bool found = selectContext(u"/");
        if (found) SeekFirstChild();
        return found;
    });
}

bool MSXML6StoreBase::SeekParent() {
    return guarded(false, [&] {
        xmlNodePtr parent = m_pContext ? DomParent(m_pContext.get()) : nullptr;
        if (!parent) {
            // S_FALSE is recorded only when a context existed; with none, the last result is
            // unchanged.
            if (m_pContext) record(plat::S_FALSE);
            return false;
        }
        record(plat::S_OK);
        moveTo(m_pContext.sibling(parent));
        return true;
    });
}

bool MSXML6StoreBase::seekFromCurrent(_xmlNode* (*step)(_xmlNode*)) {
    return guarded(false, [&] {
        if (!haveCurrent()) return false;
        xmlNodePtr next = step(m_pCurrent.get());
        // S_FALSE marks the end of the walk, such as the last sibling, and the position is left
        // unchanged.
        record(next ? plat::S_OK : plat::S_FALSE);
        if (!next) return false;
        moveTo(m_pCurrent.sibling(next));
        return true;
    });
}

bool MSXML6StoreBase::SeekFirstChild() {
    return seekFromCurrent(DomFirstChild);
}

bool MSXML6StoreBase::SeekNextSibling() {
    return seekFromCurrent(DomNextSibling);
}

bool MSXML6StoreBase::SeekNextNode() {
    return guarded(false, [&] {
        // Both a context and a kept selection are needed; moves since SetContext do not clear the
        // selection, so iteration resumes the old list.
        if (!m_pContext || !m_pSelection) return false;
        const XmlNodeRef next = m_pSelection->nextNode();
        record(next ? plat::S_OK : plat::S_FALSE);
        if (!next) return false;
        moveTo(next);
        return true;
    });
}

unsigned MSXML6StoreBase::GetCurrentNodeNameLength() {
    return guarded(0u, [&] {
        if (!haveCurrent()) return 0u;
        // The count is in UTF-16 code units, so a character outside the Basic Multilingual Plane
        // counts as 2.
        return static_cast<unsigned>(plat::toUtf16(DomNodeName(m_pCurrent.get())).size());
    });
}

xmlNodePtr MSXML6StoreBase::copyOtherContext(XmlStoreRoot* other) {
    // A store of another implementation gives null, and nothing is recorded.
    auto* store = dynamic_cast<MSXML6StoreBase*>(other);
    if (!store || !store->m_pContext || !m_pContext) return nullptr;
    // Only content can be copied into a tree.
    if (!DomIsContentNode(store->m_pContext.get())) {
        record(plat::E_FAIL);
        return nullptr;
    }
    // Copied deeply (1) into this context's document, so the copy can be linked here.
    xmlNodePtr copy = xmlDocCopyNode(store->m_pContext.get(), OwnerDocument(m_pContext.get()), 1);
    record(copy ? plat::S_OK : plat::E_OUTOFMEMORY);
    return copy;
}

bool MSXML6StoreBase::AppendStore(XmlStoreRoot* other) {
    return guarded(false, [&] {
        xmlNodePtr copy = copyOtherContext(other);
        if (!copy) return false;
        if (!DomCanAppend(m_pContext.get(), copy)) {
            xmlFreeNode(copy);
            record(plat::E_FAIL);
            return false;
        }
        // A text copy may merge into a text node already there; the merged node is the one appended.
        xmlNodePtr appended = xmlAddChild(m_pContext.get(), copy);
        moveTo(m_pContext.sibling(appended));
        return true;
    });
}

bool MSXML6StoreBase::ReplaceWithStore(XmlStoreRoot* other) {
    return guarded(false, [&] {
        // The context must have a parent; a context at the top cannot be replaced.
        xmlNodePtr parent = m_pContext ? DomParent(m_pContext.get()) : nullptr;
        if (!parent) return false;
        xmlNodePtr copy = copyOtherContext(other);
        if (!copy) return false;
        // The document keeps one element: an element copy may only take the place of an element there.
        const bool fits = parent->type == XML_DOCUMENT_NODE && copy->type == XML_ELEMENT_NODE
                              ? m_pContext.get()->type == XML_ELEMENT_NODE
                              : DomCanAppend(parent, copy);
        // A refused copy is freed, since it was never linked.
        if (!fits) {
            xmlFreeNode(copy);
            record(plat::E_FAIL);
            return false;
        }
        // The reference keeps the replaced node and its owner reachable until release below.
        const XmlNodeRef replaced = m_pContext;
        xmlReplaceNode(replaced.get(), copy);
        moveTo(replaced.sibling(copy));
        // The replaced node, now unlinked, is released only after the context has moved off it.
        replaced.owner()->release(replaced.get());
        return true;
    });
}

bool MSXML6StoreBase::DeleteContext() {
    return guarded(false, [&] {
        xmlNodePtr parent = m_pContext ? DomParent(m_pContext.get()) : nullptr;
        if (!parent) return false;
        const XmlNodeRef removed = m_pContext;
        // Unlinked before the parent becomes context, so the removed node leaves the tree before
        // its release.
        xmlUnlinkNode(removed.get());
        record(plat::S_OK);
        moveTo(removed.sibling(parent));
        removed.owner()->release(removed.get());
        return true;
    });
}

StoreBookmark* MSXML6StoreBase::GetPosition() {
    return guarded(static_cast<StoreBookmark*>(nullptr), [&]() -> StoreBookmark* {
        if (!m_pContext) return nullptr;
        // The bookmark shares the three references; the caller returns it through FreePosition.
        return new StoreBookmark{m_pContext, m_pCurrent, m_pSelection};
    });
}

void MSXML6StoreBase::FreePosition(StoreBookmark* bookmark) {
    delete bookmark;
}

void MSXML6StoreBase::SetPosition(StoreBookmark* bookmark) {
    // A null bookmark is ignored; the fields are restored directly without recording a result.
    if (!bookmark) return;
    m_pContext = bookmark->context;
    m_pCurrent = bookmark->current;
    m_pSelection = bookmark->selection;
}

bool MSXML6StoreBase::SetInt(int value) {
    // Written as decimal text, so -42 becomes "-42".
    return guarded(false, [&] { return writeText(m_pContext, plat::FormatWC(u"%d", value).c_str()); });
}

unsigned MSXML6StoreBase::GetStringLength() {
    return guarded(0u, [&] {
        plat::Bstr text;
        // 0 both when there is no context and when the text is empty.
        return readText(m_pContext, text) ? text.length() : 0u;
    });
}

int MSXML6StoreBase::GetInt(int defaultValue) {
    return guarded(defaultValue, [&] {
        plat::Bstr text;
        return readText(m_pContext, text) ? WideToInt(text.view()) : defaultValue;
    });
}

void MSXML6StoreBase::ShowContextXML() {
    guarded(0, [&] {
        // With information logging off, nothing is read or serialized.
        if (!(_getFeatureFlag() & LOG_INFORMATION) || !GetLogObject()) return 0;
        plat::Bstr xml;
        if (!m_pContext)
            _LogFmtInfo(u"%s: %s", u"Document from Context", u"Context is Null.");
        else if (readXml(m_pContext, xml))
            _LogFmtInfo(u"%s: %s", u"Document from Context", xml.view());
        return 0;
    });
}

bool MSXML6StoreBase::SetContext(BSTR path) {
    return guarded(false, [&] { return selectContext(path); });
}

bool MSXML6StoreBase::GetAttribute(BSTR name, BSTR* value) {
    return guarded(false, [&] {
        plat::Bstr text;
        // On failure *value is not written.
        if (!value || !readAttribute(name, text)) return false;
        *value = text.detach();
        return true;
    });
}

bool MSXML6StoreBase::CopyDocument(const MSXML6StoreBase& other) {
    return guarded(false, [&] {
        // Released first, so any failure below leaves this store with no document.
        releaseState();
        if (!other.m_pDocument) return false;
        // A recursive copy (1), so `other`'s tree is only read.
        xmlDocPtr copy = xmlCopyDoc(other.m_pDocument->doc(), 1);
        if (!copy) {
            record(plat::E_OUTOFMEMORY);
            return false;
        }
        try {
            // If the holder cannot be allocated, the copy is freed and the exception goes on to
            // guarded.
            m_pDocument = std::make_shared<XmlDocument>(copy);
        } catch (...) {
            xmlFreeDoc(copy);
            throw;
        }
        record(plat::S_OK);
        return true;
    });
}
