#include "support/xml_xpath.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include <utility>
#include "support/xml_dom.h"
#include "support/xpath_cache.h"

namespace {

void ignoreError(void*, xmlErrorPtr) {}

struct ObjectFree {
    void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

struct ContextFree {
    void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};

// One context per thread serves every document: making one registers the whole function library, which
// costs more than most selections, and the stores parse a new document for each driver answer. Nothing
// of a document stays in it (no variables or namespaces are registered; each selection sets the
// document and the node), and one selection runs at a time on a thread.
xmlXPathContextPtr threadContext() {
    thread_local std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(nullptr));
    return context.get();
}

}  // namespace

HRESULT SelectXmlNodes(xmlNodePtr from, const std::string& path, std::vector<xmlNodePtr>& out) {
    out.clear();
    if (!from) return plat::E_FAIL;
    InitXmlEngine();
    const xmlXPathContextPtr context = threadContext();
    if (!context) return plat::E_OUTOFMEMORY;
    // An evaluation leaves its last position behind; each selection starts as a fresh context would.
    context->doc = OwnerDocument(from);
    context->node = from;
    context->contextSize = -1;
    context->proximityPosition = -1;
    context->error = ignoreError;
    XPathCache& cache = XPathCache::instance();
    XPathCache::Compiled compiled = cache.take(context, path);
    if (!compiled) return plat::E_FAIL;
    std::unique_ptr<xmlXPathObject, ObjectFree> result(xmlXPathCompiledEval(compiled.get(), context));
    cache.give(path, std::move(compiled));
    if (!result || result->type != XPATH_NODESET) return plat::E_FAIL;
    if (const xmlNodeSetPtr set = result->nodesetval) {
        out.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i)
            if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) out.push_back(set->nodeTab[i]);
    }
    return plat::S_OK;
}
