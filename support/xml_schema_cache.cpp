/*
 * Keeps compiled XSD schemas keyed by namespace, each together with the schema document it came
 * from, and frees both at once. `add` owns the document from the start, so every failing path
 * frees it; on success it stores or replaces the entry. `validate` picks the schema for the
 * document element's namespace and makes a fresh validation context for each call. Both report
 * through keepFirstError into the caller's XmlParseError.
 */
#include "support/xml_schema_cache.h"

#include <libxml/schemasInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <memory>
#include "platform/base/utf.h"
#include "support/xml_dom.h"

namespace {

// Keeps the first error a schema parser or validator reports, and keeps all of them off stderr.
void keepFirstError(void* sink, xmlErrorPtr error) {
    auto* first = static_cast<XmlParseError*>(sink);
    // A non-empty reason means one is already kept; a failed conversion leaves it empty, so a
    // later error can still fill it.
    if (!error || error->level < XML_ERR_ERROR || !first->reason.empty()) return;
    std::string_view message = error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    first->line = error->line;
    try {
        first->reason = plat::toUtf16(message);
    } catch (...) {
    }
}

struct ParserFree {
    void operator()(xmlSchemaParserCtxtPtr p) const { xmlSchemaFreeParserCtxt(p); }
};
struct ValidFree {
    void operator()(xmlSchemaValidCtxtPtr v) const { xmlSchemaFreeValidCtxt(v); }
};

// An element without a namespace gives "", the key a schema added for "" is stored under.
std::string namespaceOf(const xmlNode* element) {
    return element && element->ns && element->ns->href ? reinterpret_cast<const char*>(element->ns->href)
                                                       : "";
}

}  // namespace

XmlSchemaCache::~XmlSchemaCache() {
    for (auto& [ns, entry] : m_schemas)
        free(entry);
}

// Resetting the entry keeps a later free of the same entry from releasing anything twice.
void XmlSchemaCache::free(Entry& entry) {
    if (entry.schema) xmlSchemaFree(entry.schema);
    if (entry.document) xmlFreeDoc(entry.document);
    entry = {};
}

HRESULT XmlSchemaCache::add(const std::string& namespaceUri, xmlDocPtr schemaDoc, XmlParseError& error) {
    Entry entry{schemaDoc, nullptr};
    error = {};
    std::unique_ptr<xmlSchemaParserCtxt, ParserFree> parser(xmlSchemaNewDocParserCtxt(schemaDoc));
    if (parser) {
        xmlSchemaSetParserStructuredErrors(parser.get(), keepFirstError, &error);
        entry.schema = xmlSchemaParse(parser.get());
    }
    if (!entry.schema) {
        if (error.reason.empty()) error.reason = u"The schema could not be compiled";
        free(entry);
        return plat::E_FAIL;
    }
    const char* target = reinterpret_cast<const char*>(entry.schema->targetNamespace);
    // A schema without a target namespace compares as "", so it is accepted only for
    // `namespaceUri` "".
    if ((target ? target : "") != namespaceUri) {
        error = {0, u"The namespace does not match the schema's target namespace"};
        free(entry);
        return plat::E_FAIL;
    }
    auto [it, inserted] = m_schemas.try_emplace(namespaceUri, entry);
    // A replaced entry's schema and document are freed before the new entry takes its place.
    if (!inserted) {
        free(it->second);
        it->second = entry;
    }
    return plat::S_OK;
}

HRESULT XmlSchemaCache::validate(xmlDocPtr doc, XmlParseError& error) const {
    error = {};
    const auto it = m_schemas.find(namespaceOf(DocumentElement(doc)));
    if (it == m_schemas.end()) {
        error.reason = u"No schema is loaded for the namespace of the document element";
        return plat::E_FAIL;
    }
    std::unique_ptr<xmlSchemaValidCtxt, ValidFree> validator(xmlSchemaNewValidCtxt(it->second.schema));
    if (!validator) return plat::E_OUTOFMEMORY;
    xmlSchemaSetValidStructuredErrors(validator.get(), keepFirstError, &error);
    const int rc = xmlSchemaValidateDoc(validator.get(), doc);
    if (rc == 0) return plat::S_OK;
    if (error.reason.empty()) error.reason = u"The document is not valid";
    // A positive result means the document broke the schema (S_FALSE); a negative one means
    // validation itself failed (E_FAIL).
    return rc > 0 ? plat::S_FALSE : plat::E_FAIL;
}
