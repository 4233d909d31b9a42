#pragma once
#include <libxml/tree.h>
#include <optional>
#include <string>
#include <vector>
#include "lld/settings/libxml_owners.h"

namespace kdx::testing {

// A parsed XML document read through XPath 1.0 with libxml2, for tests that check a document's shape.
// Texts are UTF-8. Nodes stay valid while the document lives.
class DescriptionDocument final {
  public:
    // Parses `utf8`; ok() tells whether it parsed. Network access and entity expansion are off.
    explicit DescriptionDocument(const std::string& utf8);

    bool ok() const { return doc_ != nullptr; }
    xmlNode* root() const { return xmlDocGetRootElement(doc_.get()); }

    // The nodes `xpath` selects, in document order, evaluated at `context` (the document when null).
    // An XPath that does not compile selects nothing and sets `*compiled` false when given.
    std::vector<xmlNode*> select(const std::string& xpath, xmlNode* context = nullptr,
                                 bool* compiled = nullptr) const;

    static std::optional<std::string> attribute(const xmlNode* node, const char* name);
    static std::string text(const xmlNode* node);
    static std::string name(const xmlNode* node);
    // The element children of `node` (text and comments left out).
    static std::vector<xmlNode*> elements(const xmlNode* node);
    // The node's absolute path of element names, each step with an ID predicate when it has an `ID` and a
    // DependsOnValue predicate when it has one: the form the driver addresses its settings with.
    static std::string nodePath(const xmlNode* node);

  private:
    LibxmlDoc doc_;
};

}  // namespace kdx::testing
