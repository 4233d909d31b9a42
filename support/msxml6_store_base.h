#pragma once
#include "support/msxml6_root.h"
#include "support/suite_types.h"

// The untyped store operations over the DOM engine, and the two BSTR operations that the settings classes
// and the panel call directly. One thread at a time.
class MSXML6StoreBase : public virtual XmlStoreRoot, public virtual MSXML6Root {
  public:
    MSXML6StoreBase();
    ~MSXML6StoreBase() override;

    bool Initialize() override;
    void Uninitialize() override;
    void Destroy() override;
    bool SeekRootNode() override;
    bool SeekParent() override;
    bool SeekFirstChild() override;
    bool SeekNextSibling() override;
    bool SeekNextNode() override;
    unsigned GetCurrentNodeNameLength() override;
    bool AppendStore(XmlStoreRoot* other) override;
    bool ReplaceWithStore(XmlStoreRoot* other) override;
    bool DeleteContext() override;
    StoreBookmark* GetPosition() override;
    void FreePosition(StoreBookmark* bookmark) override;
    void SetPosition(StoreBookmark* bookmark) override;
    bool SetInt(int value) override;
    unsigned GetStringLength() override;
    int GetInt(int defaultValue) override;
    void ShowContextXML() override;

    // Chooses the context by XPath: ".." is SeekParent; a relative path is evaluated from the context (from
    // the document element while there is none), an absolute one from the document element. The first
    // node selected becomes context and current; the selection is kept for SeekNextNode. A path that
    // selects nothing gives false and leaves the context where it was.
    bool SetContext(BSTR path);
    // The text of the context's attribute `name` as a new BSTR the caller frees; false (and *value
    // untouched) when the context has no such attribute.
    bool GetAttribute(BSTR name, BSTR* value);
    // The document becomes a deep copy of `other`'s, with no context, as after a parse; `other` is only
    // read. False, with no document, when `other` has none or memory runs out.
    bool CopyDocument(const MSXML6StoreBase& other);

  private:
    // With no current node SeekRootNode first; then the node `step` gives from the current one becomes
    // context and current.
    bool seekFromCurrent(_xmlNode* (*step)(_xmlNode*));
    // The other store's context, copied deep into this context's document.
    _xmlNode* copyOtherContext(XmlStoreRoot* other);
};
