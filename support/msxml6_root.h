#pragma once
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include "support/logging_mixin.h"
#include "support/suite_types.h"
#include "support/xml_document.h"
#include "support/xml_parser.h"
#include "support/xml_store_root.h"

class XmlSchemaCache;

// The shared state of one store object and the engine steps that both the untyped and the typed layer
// use. A virtual base of every layer, so a store object has exactly one state; the most derived class's
// feature names the logging of all layers.
class MSXML6Root : public virtual XmlStoreRoot, public virtual LoggingMixin {
  public:
    // The result of the last engine call an operation recorded.
    HRESULT GetLastResult() const { return m_hrLast; }

  protected:
    MSXML6Root();
    ~MSXML6Root() override;

    HRESULT record(HRESULT hr) { return m_hrLast = hr; }
    // Runs an operation body; an exception (only memory can run out) becomes `failure` and the last
    // result E_OUTOFMEMORY, so nothing leaves the store.
    template <class R, class F>
    R guarded(R failure, F&& body) noexcept {
        try {
            return body();
        } catch (const std::bad_alloc&) {
            m_hrLast = plat::E_OUTOFMEMORY;
        } catch (...) {
            m_hrLast = plat::E_FAIL;
        }
        return failure;
    }

    // Context and current node become `node`.
    void moveTo(const XmlNodeRef& node);
    // The context choice by XPath that every path goes through.
    bool selectContext(const char16_t* path);
    // The first node `path` selects from the context.
    bool selectFirst(const char16_t* path, XmlNodeRef& out);
    // With no current node, SeekRootNode first.
    bool haveCurrent();

    // A fresh empty document; logs its failure.
    bool createDocument();
    void releaseState();
    // Replaces the document by the parsed bytes; on failure the document stays and `error` says why.
    bool loadDocument(std::string_view bytes, XmlSource source, XmlParseError& error);
    void logParseError(const XmlParseError& error);

    bool readText(const XmlNodeRef& node, plat::Bstr& out);
    bool writeText(const XmlNodeRef& node, const char16_t* text);
    bool readXml(const XmlNodeRef& node, plat::Bstr& out);
    // A new element appended to `parent` (the document when empty) becomes context and current.
    bool appendElement(const char16_t* name, const char16_t* namespaceURI);
    // Appends a new element with text to the context without moving it.
    bool appendTextElement(const char16_t* name, const char16_t* text);
    // The context's attribute; false when it has none of that name.
    bool readAttribute(const char16_t* name, plat::Bstr& out);

    static std::string utf8(const char16_t* text);

    std::shared_ptr<XmlDocument> m_pDocument;
    XmlNodeRef m_pContext;
    XmlNodeRef m_pCurrent;
    std::shared_ptr<XmlNodeList> m_pSelection;
    HRESULT m_hrLast = plat::S_OK;
    std::unique_ptr<XmlSchemaCache> m_pSchemaCache;
};
