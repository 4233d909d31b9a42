/*
 * Keeps one libxml2 document, a context and current node, the XPath selection left for iteration,
 * the last HRESULT and an optional schema cache, and gives the layers above the engine steps they
 * share. Node references pair a node with its owning document, and moveTo is the usual way context
 * and current change together. Steps return bool and store their HRESULT with record(), so
 * GetLastResult reports the outcome of the last recorded step. Exceptions are mostly left to the
 * callers' guarded wrappers, which is why loadDocument rethrows after freeing its document.
 */
#include "support/msxml6_root.h"

#include <libxml/tree.h>
#include <vector>
#include "platform/base/utf.h"
#include "support/xml_dom.h"
#include "support/xml_schema_cache.h"
#include "support/xml_xpath.h"

namespace {

// Makes an element in `doc` from a qualified name and a namespace URI ("" for none); null when the
// name is not a valid qualified name or has a prefix without a namespace.
xmlNodePtr newElement(xmlDocPtr doc, const std::string& name, const std::string& namespaceURI) {
    // Both checks must pass before anything is allocated, so a bad name costs nothing; for example
    // "p:item" with namespace "" is rejected at the colon test below.
    if (name.empty() || xmlValidateQName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
        return nullptr;
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos && namespaceURI.empty()) return nullptr;
    // The libxml2 node carries only the local part, so "p:item" becomes "item", and the prefix
    // goes on the namespace declaration.
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    xmlNodePtr element =
        xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(local.c_str()), nullptr);
    // With no namespace the element stays unqualified; "item" with namespace "" ends here.
    if (!element || namespaceURI.empty()) return element;
    const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon);
    // The namespace is declared on the element itself; a null prefix makes it a default
    // declaration, so "item" with "urn:x" gets xmlns="urn:x".
    xmlNsPtr ns = xmlNewNs(element, reinterpret_cast<const xmlChar*>(namespaceURI.c_str()),
                           prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
    if (!ns) {
        // The element is not yet linked into any tree, so freeing it here leaves nothing behind.
        xmlFreeNode(element);
        return nullptr;
    }
    xmlSetNs(element, ns);
    return element;
}

}  // namespace

MSXML6Root::MSXML6Root() : LoggingMixin(u"MSXML6Root") {}

MSXML6Root::~MSXML6Root() {
    releaseState();
}

std::string MSXML6Root::utf8(const char16_t* text) {
    // Null text is treated as empty, so every conversion has a string to work on.
    return plat::toUtf8(text ? text : u"");
}

void MSXML6Root::moveTo(const XmlNodeRef& node) {
    // The selection is left alone, so SeekNextNode can still continue the last SetContext list
    // after any move.
    m_pContext = node;
    m_pCurrent = node;
}

void MSXML6Root::releaseState() {
    m_pContext.reset();
    m_pCurrent.reset();
    m_pSelection.reset();
    m_pDocument.reset();
    m_pSchemaCache.reset();
}

bool MSXML6Root::selectContext(const char16_t* path) {
    const std::u16string_view text = path ? path : u"";
    // ".." returns before the selection is reset, so the previous selection stays usable.
    if (text == u"..") return SeekParent();
    // The old selection is dropped before evaluation, so even a failing path ends the SeekNextNode
    // iteration.
    m_pSelection.reset();
    XmlNodeRef from;
    // Only a relative path with a context starts from the context; an absolute path, or any path
    // with no context, starts from the document element.
    if (m_pContext && !text.starts_with(u'/')) {
        from = m_pContext;
    } else {
        // With no document nothing is recorded and the last result is unchanged.
        if (!m_pDocument) return false;
        xmlNodePtr element = DocumentElement(m_pDocument->doc());
        if (!element) {
            record(plat::S_FALSE);
            return false;
        }
        from = XmlNodeRef(m_pDocument, element);
    }
    std::vector<xmlNodePtr> nodes;
    // A failing XPath evaluation stays as the last result.
    if (plat::FAILED(record(SelectXmlNodes(from.get(), utf8(path), nodes)))) return false;
    m_pSelection = std::make_shared<XmlNodeList>(from.owner(), std::move(nodes));
    // The first node is taken here, so the next SeekNextNode moves to the second.
    const XmlNodeRef first = m_pSelection->nextNode();
    // An empty selection still leaves an empty list in place, so SeekNextNode then reports
    // S_FALSE; context and current are not moved.
    if (!first) {
        record(plat::S_FALSE);
        return false;
    }
    moveTo(first);
    return true;
}

bool MSXML6Root::selectFirst(const char16_t* path, XmlNodeRef& out) {
    // Unlike selectContext this needs a context, does not fall back to the document, and neither
    // keeps a selection nor moves.
    if (!m_pContext) return false;
    std::vector<xmlNodePtr> nodes;
    if (plat::FAILED(record(SelectXmlNodes(m_pContext.get(), utf8(path), nodes)))) return false;
    if (nodes.empty()) {
        record(plat::S_FALSE);
        return false;
    }
    // sibling builds a reference with the same owning document as the context.
    out = m_pContext.sibling(nodes.front());
    return true;
}

bool MSXML6Root::haveCurrent() {
    // SeekRootNode is virtual and may move context and current to the document's first child.
    return m_pCurrent || SeekRootNode();
}

bool MSXML6Root::createDocument() {
    // The engine is set up before any document is made.
    InitXmlEngine();
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc) {
        try {
            // If the holder cannot be allocated, the raw document is freed and control falls
            // through to the out-of-memory path.
            m_pDocument = std::make_shared<XmlDocument>(doc);
            record(plat::S_OK);
            return true;
        } catch (const std::bad_alloc&) {
            xmlFreeDoc(doc);
        }
    }
    record(plat::E_OUTOFMEMORY);
    if ((_getFeatureFlag() & LOG_ERROR) && GetLogObject())
        _LogFmtError(u"MSXML6StoreBase::Initialize failed, hr=%x\n", m_hrLast);
    // On failure no document and no schema cache remain.
    m_pDocument.reset();
    m_pSchemaCache.reset();
    return false;
}

bool MSXML6Root::loadDocument(std::string_view bytes, XmlSource source, XmlParseError& error) {
    // On parse failure the current document is left untouched and `error` is filled.
    xmlDocPtr doc = ParseXmlBytes(bytes, source, error);
    if (!doc) return false;
    try {
        // Context and current are not reset here, so callers reset the store first.
        m_pDocument = std::make_shared<XmlDocument>(doc);
    } catch (...) {
        xmlFreeDoc(doc);
        // Rethrown so the caller's guarded sets E_OUTOFMEMORY or E_FAIL.
        throw;
    }
    return true;
}

void MSXML6Root::logParseError(const XmlParseError& error) {
    if ((_getFeatureFlag() & LOG_ERROR) && GetLogObject())
        _LogFmtError(u"Parse error in line %d: %s\n", error.line, error.reason);
}

bool MSXML6Root::readText(const XmlNodeRef& node, plat::Bstr& out) {
    if (!node) return false;
    // The engine's UTF-8 text becomes a UTF-16 BSTR.
    out = plat::Bstr(plat::toUtf16(DomNodeText(node.get())));
    record(plat::S_OK);
    return true;
}

bool MSXML6Root::writeText(const XmlNodeRef& node, const char16_t* text) {
    if (!node) return false;
    return record(DomSetText(*node.owner(), node.get(), utf8(text)) ? plat::S_OK : plat::E_FAIL) ==
           plat::S_OK;
}

bool MSXML6Root::readXml(const XmlNodeRef& node, plat::Bstr& out) {
    std::string xml;
    // Unlike readText, this records no result.
    if (!node || !DomNodeXml(node.get(), xml)) return false;
    out = plat::Bstr(plat::toUtf16(xml));
    return true;
}

bool MSXML6Root::appendElement(const char16_t* name, const char16_t* namespaceURI) {
    // Without a context the new element goes under the document node; an empty reference fails the
    // next test.
    const XmlNodeRef parent =
        m_pContext ? m_pContext : XmlNodeRef(m_pDocument, m_pDocument ? m_pDocument->node() : nullptr);
    if (!parent) return false;
    xmlNodePtr element = newElement(OwnerDocument(parent.get()), utf8(name), utf8(namespaceURI));
    if (!element) {
        record(plat::E_FAIL);
        return false;
    }
    // A child the parent may not take is freed, so a refused append does not leak.
    if (!DomCanAppend(parent.get(), element)) {
        xmlFreeNode(element);
        record(plat::E_FAIL);
        return false;
    }
    xmlAddChild(parent.get(), element);
    record(plat::S_OK);
    // The new element becomes context and current, and the selection is kept.
    moveTo(parent.sibling(element));
    return true;
}

bool MSXML6Root::appendTextElement(const char16_t* name, const char16_t* text) {
    if (!m_pContext) return false;
    // No namespace is given, so a prefixed name is rejected and gives E_FAIL.
    xmlNodePtr element = newElement(OwnerDocument(m_pContext.get()), utf8(name), {});
    // The text is set before linking, so on any failure the unlinked element can simply be freed.
    if (!element || !DomCanAppend(m_pContext.get(), element) ||
        !DomSetText(*m_pContext.owner(), element, utf8(text))) {
        if (element) xmlFreeNode(element);
        record(plat::E_FAIL);
        return false;
    }
    xmlAddChild(m_pContext.get(), element);
    record(plat::S_OK);
    return true;
}

bool MSXML6Root::readAttribute(const char16_t* name, plat::Bstr& out) {
    if (!m_pContext) return false;
    xmlAttrPtr attribute = DomFindAttribute(m_pContext.get(), utf8(name));
    if (!attribute) {
        record(plat::S_FALSE);
        return false;
    }
    // The attribute value is read as UTF-8 and returned as a UTF-16 BSTR.
    out = plat::Bstr(plat::toUtf16(DomAttributeValue(attribute)));
    record(plat::S_OK);
    return true;
}
