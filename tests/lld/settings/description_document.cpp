/*
 * Parses UTF-8 XML text once into an owned libxml2 document, then answers XPath queries against it
 * and reads names, attributes, text and element children of the nodes it returns. Only select
 * touches the owned document. The static helpers work on any node through its own links, and
 * nodePath rebuilds a path from the parent links that select can be given back to find the same
 * node. Strings that libxml allocates are held in owner types from libxml_owners, so they are
 * released when each helper returns.
 */
#include "tests/lld/settings/description_document.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include "lld/settings/libxml_owners.h"

namespace kdx::testing {

namespace {

// libxml works with unsigned-char strings; this reinterprets the same bytes without copying or
// converting them.
const xmlChar* chars(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

}  // namespace

// The error and warning flags keep parse messages from being printed, so a parse failure shows
// only as a null doc_. The name passed in only labels the document.
DescriptionDocument::DescriptionDocument(const std::string& utf8)
    : doc_(xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), "description.xml", "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {}

std::vector<xmlNode*> DescriptionDocument::select(const std::string& xpath, xmlNode* context,
                                                  bool* compiled) const {
    std::vector<xmlNode*> nodes;
    // The flag is cleared before any early return, so a missing document or a failed context also
    // reports "not compiled".
    if (compiled) *compiled = false;
    if (!doc_) return nodes;
    LibxmlContext ctx(xmlXPathNewContext(doc_.get()));
    if (!ctx) return nodes;
    // With no context node, the document node itself is the context, so "Scanner" and "/Scanner"
    // select the same root.
    ctx->node = context ? context : reinterpret_cast<xmlNode*>(doc_.get());
    LibxmlObject result(xmlXPathEvalExpression(chars(xpath.c_str()), ctx.get()));
    // A null result means the expression failed to compile or to evaluate.
    if (!result) return nodes;
    if (compiled) *compiled = true;
    // Expressions that yield a number, string or boolean still count as compiled but select no
    // nodes.
    if (result->type != XPATH_NODESET || !result->nodesetval) return nodes;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.push_back(result->nodesetval->nodeTab[i]);
    return nodes;
}

std::optional<std::string> DescriptionDocument::attribute(const xmlNode* node, const char* name) {
    // xmlHasProp separates an absent attribute (nullopt) from a present empty one (an empty
    // string).
    if (!node || !xmlHasProp(node, chars(name))) return std::nullopt;
    LibxmlChars value(xmlGetProp(node, chars(name)));
    return std::string(value ? reinterpret_cast<const char*>(value.get()) : "");
}

std::string DescriptionDocument::text(const xmlNode* node) {
    LibxmlChars value(xmlNodeGetContent(node));
    return value ? reinterpret_cast<const char*>(value.get()) : "";
}

std::string DescriptionDocument::name(const xmlNode* node) {
    return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::vector<xmlNode*> DescriptionDocument::elements(const xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) out.push_back(child);
    return out;
}

std::string DescriptionDocument::nodePath(const xmlNode* node) {
    std::string path;
    // The loop climbs until it reaches a non-element, which is the document node, so the result is
    // absolute. For example, Item ID="ADF" under List, DocumentSources and Scanner gives
    // /Scanner/DocumentSources/List/Item[@ID="ADF"].
    for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
        std::string step = "/" + name(node);
        if (auto id = attribute(node, "ID")) step += "[@ID=\"" + *id + "\"]";
        if (auto depends = attribute(node, "DependsOnValue"))
            step += "[@DependsOnValue=\"" + *depends + "\"]";
        path = step + path;
    }
    return path;
}

}  // namespace kdx::testing
