/*
 * Parses bytes with a libxml2 parser whose callbacks are replaced. Errors collect in a ParseState
 * reached through the context's `_private` pointer. External entity declarations become empty
 * internal ones, entity resolution yields nothing, and for decoded text a document type
 * declaration stops the parser. The tree is returned only when the parser judged it well-formed,
 * no error was recorded and normalisation succeeded; otherwise the first recorded error, or a
 * generic one, fills `error` and the document is freed.
 */
#include "support/xml_parser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <climits>
#include "platform/base/utf.h"
#include "support/xml_dom.h"

namespace {

// What the parser reported, gathered by the callbacks below.
struct ParseState {
    // Only the first error is kept; `failed` makes later reports return early.
    XmlParseError first;
    bool failed = false;
    bool doctypeRefused = false;
};

// `_private` is set to a ParseState on ParseXmlBytes's stack, so callbacks may run only during
// that call's parse.
ParseState& stateOf(void* ctx) {
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void recordError(void* ctx, xmlErrorPtr error) {
    // Warnings and other reports below XML_ERR_ERROR never mark the parse as failed.
    if (!error || error->level < XML_ERR_ERROR) return;
    ParseState& state = stateOf(ctx);
    if (state.failed) return;
    state.failed = true;
    std::string_view message = error->message ? error->message : "";
    // A message ending in "\n" or "\r\n" is stored without it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.remove_suffix(1);
    state.first.line = error->line;
    // When conversion throws, the line and `failed` stay set and the reason is left empty.
    try {
        state.first.reason = plat::toUtf16(message);
    } catch (...) {
        state.first.reason.clear();
    }
}

void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(ctx);
    ParseState& state = stateOf(ctx);
    if (!state.failed) {
        state.failed = true;
        state.doctypeRefused = true;
        state.first.line = xmlSAX2GetLineNumber(ctx);
        state.first.reason = kDoctypeRefused;
    }
    // The parser is stopped even when an earlier error was already recorded.
    xmlStopParser(parser);
}

// External entities are declared as empty internal ones, so a reference to one expands to nothing and
// no file or URL is ever opened for it.
void declareEntity(void* ctx, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                   xmlChar* content) {
    static xmlChar empty[] = "";
    switch (type) {
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, empty);
            return;
        case XML_EXTERNAL_PARAMETER_ENTITY:
            xmlSAX2EntityDecl(ctx, name, XML_INTERNAL_PARAMETER_ENTITY, nullptr, nullptr, empty);
            return;
        default:
            xmlSAX2EntityDecl(ctx, name, type, publicId, systemId, content);
    }
}

xmlParserInputPtr resolveNothing(void*, const xmlChar*, const xmlChar*) {
    return nullptr;
}

struct ParserDeleter {
    void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

_xmlDoc* ParseXmlBytes(std::string_view bytes, XmlSource source, XmlParseError& error) {
    error = {};
    // The length goes to xmlCtxtReadMemory as an int, so larger input is refused before any parser
    // is made.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error.reason = u"Document is too large";
        return nullptr;
    }
    InitXmlEngine();
    std::unique_ptr<xmlParserCtxt, ParserDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        error.reason = u"Out of memory";
        error.noParser = true;
        return nullptr;
    }
    ParseState state;
    ctxt->_private = &state;
    xmlSAXHandlerPtr sax = ctxt->sax;
    // Setting the structured handler and clearing the others routes every parser and validity
    // report to recordError.
    sax->serror = recordError;  // keeps every report away from stderr
    sax->error = nullptr;
    sax->warning = nullptr;
    ctxt->vctxt.error = nullptr;
    ctxt->vctxt.warning = nullptr;
    sax->entityDecl = declareEntity;
    sax->resolveEntity = resolveNothing;
    sax->externalSubset = nullptr;
    if (source == XmlSource::DecodedText) sax->internalSubset = refuseDoctype;

    // NOENT substitutes entity references, so with declareEntity an external entity expands to
    // empty text.
    int options = XML_PARSE_NONET | XML_PARSE_NOENT;
    const char* encoding = nullptr;
    if (source == XmlSource::DecodedText) {
        // The declaration's encoding is ignored and the bytes are read as UTF-8.
        options |= XML_PARSE_IGNORE_ENC;
        encoding = "UTF-8";
    }
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      encoding, options);
    // The stop from refuseDoctype is checked explicitly as well as through `failed`.
    const bool wellFormed = ctxt->wellFormed && ctxt->nsWellFormed && !state.doctypeRefused;
    if (doc && wellFormed && !state.failed) {
        if (NormalizeParsedTree(doc)) return doc;
        state.first = {0, u"Out of memory", false};
    } else if (!state.failed) {
        // No error was recorded but the parse still failed, so a generic reason is given with the
        // input's current line, or 0 with no input.
        state.first = {ctxt->input ? ctxt->input->line : 0, u"The document could not be parsed", false};
    }
    if (doc) xmlFreeDoc(doc);
    error = std::move(state.first);
    return nullptr;
}
