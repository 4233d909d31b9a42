#pragma once
#include <map>
#include <string>
#include "support/suite_types.h"
#include "support/xml_parser.h"

struct _xmlDoc;
struct _xmlSchema;

// Compiled XSD schemas by target namespace, and validation of a document against the one for its
// document element's namespace. One thread at a time.
class XmlSchemaCache final {
  public:
    XmlSchemaCache() = default;
    XmlSchemaCache(const XmlSchemaCache&) = delete;
    XmlSchemaCache& operator=(const XmlSchemaCache&) = delete;
    ~XmlSchemaCache();

    // Compiles `schemaDoc` (always taken over) as the schema of `namespaceUri` ("" for none), replacing an
    // earlier one of that namespace. S_OK, or E_FAIL with `error` filled when it is no valid schema or its
    // target namespace is another.
    HRESULT add(const std::string& namespaceUri, _xmlDoc* schemaDoc, XmlParseError& error);

    // S_OK when `doc` is valid; S_FALSE with the first violation in `error`; E_FAIL when no schema has the
    // namespace of the document element.
    HRESULT validate(_xmlDoc* doc, XmlParseError& error) const;

  private:
    struct Entry {
        _xmlDoc* document = nullptr;
        _xmlSchema* schema = nullptr;
    };
    static void free(Entry& entry);

    std::map<std::string, Entry> m_schemas;
};
