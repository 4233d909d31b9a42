#pragma once
#include <string>
#include <vector>
#include "support/suite_types.h"

struct _xmlNode;

// Evaluates an XPath 1.0 expression from `from` (a node of a document, in its tree or removed from it) and
// gives the nodes it selects in document order. S_OK (also when nothing matched), or E_FAIL for an
// expression that does not parse or does not give a node set; E_OUTOFMEMORY when no context can be made.
// Namespace nodes are left out: they are copies that live only as long as the evaluation. Nothing is
// printed on errors. Any thread; the document's own thread for its nodes.
HRESULT SelectXmlNodes(_xmlNode* from, const std::string& path, std::vector<_xmlNode*>& out);
