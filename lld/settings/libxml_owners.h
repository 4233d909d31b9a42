#pragma once
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>

// Owners of libxml2 objects, for the few places that read the device description without the XML store.
struct LibxmlDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct LibxmlContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct LibxmlObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
struct LibxmlCharsFree {
    void operator()(xmlChar* s) const { xmlFree(s); }
};

using LibxmlDoc = std::unique_ptr<xmlDoc, LibxmlDocFree>;
using LibxmlContext = std::unique_ptr<xmlXPathContext, LibxmlContextFree>;
using LibxmlObject = std::unique_ptr<xmlXPathObject, LibxmlObjectFree>;
using LibxmlChars = std::unique_ptr<xmlChar, LibxmlCharsFree>;
