#pragma once
#include <string>
#include <string_view>

struct _xmlAttr;
struct _xmlDoc;
struct _xmlNode;
class XmlDocument;

// The DOM rules of the store's engine, over libxml2 nodes: navigation as a DOM sees it (attributes have
// no parent or siblings), node names, the text of a node, text and attribute writes that never parse
// markup, and serialisation. Strings are UTF-8 at this level. Any thread, one document per thread.

// Initialises the library once per process.
void InitXmlEngine();

// After parsing: removes whitespace-only text nodes (except under xml:space="preserve") and drops the
// ID table, so no attribute is ever indexed by value (edits never leave a stale index behind).
// False when memory ran out.
bool NormalizeParsedTree(_xmlDoc* doc);

// The document a node belongs to (the document node is its own).
_xmlDoc* OwnerDocument(_xmlNode* node);

_xmlNode* DomParent(_xmlNode* node);
_xmlNode* DomFirstChild(_xmlNode* node);
_xmlNode* DomNextSibling(_xmlNode* node);
_xmlNode* DocumentElement(_xmlDoc* doc);

// "Scanner", "p:Item", "#text", "#document" ...
std::string DomNodeName(_xmlNode* node);

// The node's text: the text of all its descendants, with leading and trailing XML whitespace trimmed,
// except where that whitespace is inside a CDATA section or under xml:space="preserve".
std::string DomNodeText(_xmlNode* node);

// Replaces the node's content by `text` as plain text. Removed children go to `owner`. False when the
// node cannot hold text (a document, a document type) or memory ran out.
bool DomSetText(XmlDocument& owner, _xmlNode* node, std::string_view text);

// The element's attribute named `name` (qualified name as written, "p:a"), or null.
_xmlAttr* DomFindAttribute(_xmlNode* element, std::string_view name);
std::string DomAttributeValue(_xmlAttr* attribute);
// Sets or adds the attribute on an element. False when `node` is not an element or memory ran out.
bool DomSetAttribute(XmlDocument& owner, _xmlNode* node, std::string_view name, std::string_view value);
// Removes it if present (true either way); false when `node` is not an element.
bool DomRemoveAttribute(XmlDocument& owner, _xmlNode* node, std::string_view name);

// Whether the node is content a tree can hold under an element: an element, text, CDATA, a comment or a
// processing instruction (never a document, document type or attribute).
bool DomIsContentNode(_xmlNode* node);
// Whether `child` (of its type) may be appended to `parent` in a well-formed document.
bool DomCanAppend(_xmlNode* parent, _xmlNode* child);

// The node's markup; false when it cannot be serialised.
bool DomNodeXml(_xmlNode* node, std::string& out);
// The whole document as UTF-8 file content with an XML declaration; false when serialisation fails.
bool DomDocumentBytes(_xmlDoc* doc, std::string& out);
