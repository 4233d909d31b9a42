#include "support/xml_xpath.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>
#include "support/xml_dom.h"

namespace {

void ignoreError(void*, xmlErrorPtr) {}

struct ContextFree {
    void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

}  // namespace

HRESULT SelectXmlNodes(xmlNodePtr from, const std::string& path, std::vector<xmlNodePtr>& out) {
    out.clear();
    if (!from) return plat::E_FAIL;
    InitXmlEngine();
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(OwnerDocument(from)));
    if (!context) return plat::E_OUTOFMEMORY;
    context->node = from;
    context->error = ignoreError;
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), context.get()));
    if (!result || result->type != XPATH_NODESET) return plat::E_FAIL;
    if (const xmlNodeSetPtr set = result->nodesetval) {
        out.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i)
            if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) out.push_back(set->nodeTab[i]);
    }
    return plat::S_OK;
}
