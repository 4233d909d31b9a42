#pragma once
#include <memory>
#include "support/xml_document.h"

// A saved cursor: it keeps its nodes (and their document) alive after the store has moved on, removed
// them or loaded another document, so SetPosition always restores live nodes.
struct StoreBookmark {
    XmlNodeRef context;
    XmlNodeRef current;
    std::shared_ptr<XmlNodeList> selection;
};
