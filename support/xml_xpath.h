#pragma once
#include <string>
#include <vector>
#include "support/suite_types.h"

struct _xmlNode;
class XmlDocument;

// Evaluates an XPath 1.0 expression from `from` (a node of `owner`, in its tree or removed from it) and
// gives the nodes it selects in document order. S_OK (also when nothing matched), or E_FAIL for an
// expression that does not parse or does not give a node set; E_OUTOFMEMORY when no context can be made.
// Namespace nodes are left out: they are copies that live only as long as the evaluation. Nothing is
// printed on errors. Uses the document's one XPath context, so the document's thread only.
HRESULT SelectXmlNodes(XmlDocument& owner, _xmlNode* from, const std::string& path,
                       std::vector<_xmlNode*>& out);
