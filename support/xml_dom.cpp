/*
 * Presents libxml2 trees through a DOM-like view for the store. It offers navigation in which
 * attributes and the document have no parent or siblings, names and text as a DOM reports them,
 * and edits that hand removed nodes to XmlDocument::release so referenced nodes stay alive.
 * NormalizeParsedTree drops libxml2's ID and reference tables, clears attribute type marks and
 * removes whitespace-only text outside xml:space="preserve". The normalizer and DomNodeText share
 * preservesSpace for that rule, and serialization goes through libxml2's dump functions into
 * std::string.
 */
#include "support/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <memory>
#include <mutex>
#include <vector>
#include "support/xml_document.h"

namespace {

// Adds no terminator, so each use either passes a length or views a std::string.
const xmlChar* bytes(std::string_view text) {
    return reinterpret_cast<const xmlChar*>(text.data());
}
std::string_view view(const xmlChar* text) {
    // A null libxml2 string reads as empty.
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

bool isXmlSpace(char c) {
    // Only the four XML white-space characters; vertical tab and form feed count as content.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool allXmlSpace(std::string_view text) {
    for (char c : text)
        if (!isXmlSpace(c)) return false;
    return true;
}

// True when the nearest xml:space on `node` or above says "preserve".
bool preservesSpace(const _xmlNode* node) {
    // An xml:space value other than "preserve" or "default" is passed over, so the search goes on
    // to the ancestors.
    for (; node; node = node->parent) {
        if (node->type != XML_ELEMENT_NODE) continue;
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            // Matched by the XML namespace URI, not by the prefix.
            if (!a->ns || view(a->ns->href) != view(XML_XML_NAMESPACE) || view(a->name) != "space") continue;
            const std::string value = DomAttributeValue(const_cast<xmlAttr*>(a));
            if (value == "preserve") return true;
            if (value == "default") return false;
        }
    }
    return false;
}

// The next node in document order after `node` and its subtree, staying inside `top`.
xmlNodePtr nextOutside(xmlNodePtr node, const _xmlNode* top) {
    // Climbs until some ancestor has a next sibling; reaching `top` or the root ends the walk with
    // null.
    for (; node && node != top; node = node->parent)
        if (node->next) return node->next;
    return nullptr;
}

// Node types whose children belong to the document's content (a document type's children are its
// declarations, an entity reference's children belong to the entity).
bool hasContentChildren(const _xmlNode* node) {
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_ATTRIBUTE_NODE:
            return true;
        default:
            return false;
    }
}

struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};
struct BufferFree {
    void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

}  // namespace

void InitXmlEngine() {
    static std::once_flag once;
    // call_once keeps concurrent first callers from initializing the parser twice.
    std::call_once(once, [] { xmlInitParser(); });
}

bool NormalizeParsedTree(xmlDocPtr doc) {
    // The pointers are nulled after freeing so the document no longer refers to the freed tables.
    if (doc->ids) {
        xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        doc->ids = nullptr;
    }
    if (doc->refs) {
        xmlFreeRefTable(static_cast<xmlRefTablePtr>(doc->refs));
        doc->refs = nullptr;
    }
    const xmlNodePtr top = reinterpret_cast<xmlNodePtr>(doc);
    xmlNodePtr node = doc->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = node->properties; a; a = a->next)
                a->atype = static_cast<xmlAttributeType>(0);
            // Only element children are entered, so a document type's declarations and entity
            // references' children are not walked.
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        // The successor is found before the node may be freed, since a freed node's links can no
        // longer be read.
        xmlNodePtr next = nextOutside(node, top);
        // Example: "\n  " between two elements is removed unless the parent's nearest xml:space
        // says "preserve"; CDATA has its own type and is never removed.
        if (node->type == XML_TEXT_NODE && allXmlSpace(view(node->content)) &&
            !preservesSpace(node->parent)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        node = next;
    }
    return true;
}

xmlDocPtr OwnerDocument(xmlNodePtr node) {
    if (!node) return nullptr;
    // A document node is its own owner; every other node uses libxml2's doc field.
    return node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
}

xmlNodePtr DomParent(xmlNodePtr node) {
    // Attributes and the document report no parent here, and DomNextSibling gives them no siblings
    // either.
    if (!node || node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE) return nullptr;
    return node->parent;
}

xmlNodePtr DomFirstChild(xmlNodePtr node) {
    return node && hasContentChildren(node) ? node->children : nullptr;
}

xmlNodePtr DomNextSibling(xmlNodePtr node) {
    if (!node || node->type == XML_ATTRIBUTE_NODE || node->type == XML_DOCUMENT_NODE) return nullptr;
    return node->next;
}

xmlNodePtr DocumentElement(xmlDocPtr doc) {
    return doc ? xmlDocGetRootElement(doc) : nullptr;
}

std::string DomNodeName(xmlNodePtr node) {
    if (!node) return {};
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            // A prefixed element or attribute is named "prefix:local", e.g. "xml:space"; an
            // unprefixed one by its local name alone.
            if (node->ns && node->ns->prefix)
                return std::string(view(node->ns->prefix)) + ":" + std::string(view(node->name));
            return std::string(view(node->name));
        case XML_TEXT_NODE:
            return "#text";
        case XML_CDATA_SECTION_NODE:
            return "#cdata-section";
        case XML_COMMENT_NODE:
            return "#comment";
        case XML_DOCUMENT_NODE:
            return "#document";
        case XML_DOCUMENT_FRAG_NODE:
            return "#document-fragment";
        case XML_PI_NODE:
        case XML_DTD_NODE:
        case XML_ENTITY_REF_NODE:
            return std::string(view(node->name));
        default:
            return {};
    }
}

std::string DomNodeText(xmlNodePtr node) {
    // The text pieces in document order; a kept piece is never trimmed into.
    struct Piece {
        // Offsets of the piece within `text`; keep marks CDATA or text under xml:space="preserve".
        std::size_t begin, end;
        bool keep;
    };
    std::string text;
    std::vector<Piece> pieces;
    auto add = [&](const _xmlNode* n, bool keep) {
        const std::size_t begin = text.size();
        text += view(n->content);
        pieces.push_back({begin, text.size(), keep});
    };
    auto addLeaf = [&](const _xmlNode* n) {
        switch (n->type) {
            case XML_TEXT_NODE:
                add(n, preservesSpace(n->parent));
                break;
            case XML_CDATA_SECTION_NODE:
                add(n, true);
                break;
            default:
                break;
        }
    };
    if (!node) return {};
    switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            addLeaf(node);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            // A comment or processing instruction gives its own content, trimmed like unpreserved
            // text.
            add(node, false);
            break;
        default:
            if (!hasContentChildren(node)) return {};
            // Collects text and CDATA in document order and enters element children only;
            // comments, processing instructions and entity references inside add nothing.
            for (xmlNodePtr n = node->children; n;) {
                addLeaf(n);
                if (n->type == XML_ELEMENT_NODE && n->children) {
                    n = n->children;
                } else {
                    n = nextOutside(n, node);
                }
            }
    }
    // first and last start crossed, so text made only of trimmable white space comes out empty.
    std::size_t first = text.size(), last = 0;
    for (const Piece& p : pieces) {
        // Trimming stops at the first kept piece; otherwise the first non-space character of an
        // unkept piece starts the result.
        if (p.keep) {
            first = p.begin;
            break;
        }
        std::size_t i = p.begin;
        while (i < p.end && isXmlSpace(text[i]))
            ++i;
        if (i < p.end) {
            first = i;
            break;
        }
    }
    // Mirrors the leading trim from the end. Example: "  a " then a CDATA " b " join to "  a  b ";
    // first is 2, the kept CDATA piece makes last 7, giving "a  b ".
    for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
        if (p->keep) {
            last = p->end;
            break;
        }
        std::size_t i = p->end;
        while (i > p->begin && isXmlSpace(text[i - 1]))
            --i;
        if (i > p->begin) {
            last = i;
            break;
        }
    }
    return first < last ? text.substr(first, last - first) : std::string();
}

bool DomSetText(XmlDocument& owner, xmlNodePtr node, std::string_view text) {
    if (!node) return false;
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
        case XML_ATTRIBUTE_NODE: {
            // Each child is unlinked before release, so release gets a free-standing subtree that
            // it can free or keep aside.
            while (xmlNodePtr child = node->children) {
                xmlUnlinkNode(child);
                owner.release(child);
            }
            // Empty text leaves the node with no children rather than an empty text node.
            if (text.empty()) return true;
            xmlNodePtr t = xmlNewDocTextLen(OwnerDocument(node), bytes(text), static_cast<int>(text.size()));
            if (!t) return false;
            xmlAddChild(node, t);
            return true;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            // Success is judged by reading the content back and comparing it with the new text.
            xmlNodeSetContentLen(node, bytes(text), static_cast<int>(text.size()));
            return view(node->content) == text;
        default:
            return false;
    }
}

xmlAttrPtr DomFindAttribute(xmlNodePtr element, std::string_view name) {
    if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = element->properties; a; a = a->next) {
        // A prefixed attribute matches only its full "prefix:local" name, so "space" alone does
        // not find xml:space.
        if (a->ns && a->ns->prefix) {
            const std::string_view prefix = view(a->ns->prefix), local = view(a->name);
            if (name.size() == prefix.size() + 1 + local.size() && name.starts_with(prefix) &&
                name[prefix.size()] == ':' && name.ends_with(local))
                return a;
        } else if (view(a->name) == name) {
            return a;
        }
    }
    return nullptr;
}

std::string DomAttributeValue(xmlAttrPtr attribute) {
    std::string value;
    if (!attribute) return value;
    for (const _xmlNode* n = attribute->children; n; n = n->next)
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) value += view(n->content);
    return value;
}

bool DomSetAttribute(XmlDocument& owner, xmlNodePtr node, std::string_view name, std::string_view value) {
    if (!node || node->type != XML_ELEMENT_NODE) return false;
    // An existing attribute keeps its namespace and only has its value replaced.
    if (xmlAttrPtr existing = DomFindAttribute(node, name))
        return DomSetText(owner, reinterpret_cast<xmlNodePtr>(existing), value);
    const std::string qname(name);
    // The name must be a valid qualified name such as "a:b"; empty or malformed names are refused.
    if (qname.empty() || xmlValidateQName(bytes(qname), 0) != 0) return false;
    xmlNsPtr ns = nullptr;
    std::string local = qname;
    const std::size_t colon = qname.find(':');
    // A name with "xmlns" before its colon, e.g. "xmlns:p", is stored whole as the local name with
    // no namespace; any other prefix must already be declared in scope.
    if (colon != std::string::npos && qname.compare(0, colon, "xmlns") != 0) {
        const std::string prefix = qname.substr(0, colon);
        ns = xmlSearchNs(node->doc, node, bytes(prefix));
        if (!ns) return false;  // an undeclared prefix would make the document unreadable
        local = qname.substr(colon + 1);
    }
    // Made without a value and filled as plain text, so the value is never parsed for entities.
    xmlAttrPtr attribute = xmlNewNsProp(node, ns, bytes(local), nullptr);
    if (!attribute) return false;
    return DomSetText(owner, reinterpret_cast<xmlNodePtr>(attribute), value);
}

bool DomRemoveAttribute(XmlDocument& owner, xmlNodePtr node, std::string_view name) {
    if (!node || node->type != XML_ELEMENT_NODE) return false;
    if (xmlAttrPtr attribute = DomFindAttribute(node, name)) {
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(attribute));
        owner.release(reinterpret_cast<xmlNodePtr>(attribute));
    }
    // Also reports success when the attribute is absent.
    return true;
}

bool DomIsContentNode(xmlNodePtr node) {
    if (!node) return false;
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return true;
        default:
            return false;
    }
}

bool DomCanAppend(xmlNodePtr parent, xmlNodePtr child) {
    if (!parent || !DomIsContentNode(child)) return false;
    switch (parent->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_FRAG_NODE:
            return true;
        case XML_DOCUMENT_NODE:
            // The document takes an element only while it has no root element, and otherwise only
            // comments and processing instructions; text is refused there.
            if (child->type == XML_ELEMENT_NODE) return !DocumentElement(reinterpret_cast<xmlDocPtr>(parent));
            return child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE;
        default:
            return false;
    }
}

bool DomNodeXml(xmlNodePtr node, std::string& out) {
    if (!node) return false;
    if (node->type == XML_DOCUMENT_NODE) return DomDocumentBytes(reinterpret_cast<xmlDocPtr>(node), out);
    std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
    if (!buffer) return false;
    if (xmlNodeDump(buffer.get(), OwnerDocument(node), node, 0, 0) < 0) return false;
    std::string_view xml = view(xmlBufferContent(buffer.get()));
    // An attribute's dump begins with the space that separates it from its element, and that space
    // is dropped.
    if (node->type == XML_ATTRIBUTE_NODE && xml.starts_with(' ')) xml.remove_prefix(1);
    out.assign(xml);
    return true;
}

bool DomDocumentBytes(xmlDocPtr doc, std::string& out) {
    if (!doc) return false;
    xmlChar* memory = nullptr;
    int size = 0;
    // Serializes the whole document encoded as UTF-8.
    xmlDocDumpMemoryEnc(doc, &memory, &size, "UTF-8");
    // Owned at once so the buffer is freed with xmlFree on every return path.
    std::unique_ptr<xmlChar, XmlFree> owned(memory);
    if (!memory || size < 0) return false;
    out.assign(reinterpret_cast<const char*>(memory), static_cast<std::size_t>(size));
    return true;
}
