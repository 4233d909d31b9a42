#pragma once

struct StoreBookmark;

// The untyped cursor interface of an XML document store. The store keeps a "context" node that most
// operations act on and a navigation node ("current") that moves with it; every operation reports
// success by its result and never throws. A store belongs to one thread at a time.
class XmlStoreRoot {
  public:
    XmlStoreRoot() = default;
    XmlStoreRoot(const XmlStoreRoot&) = delete;
    XmlStoreRoot& operator=(const XmlStoreRoot&) = delete;
    virtual ~XmlStoreRoot() = default;

    // Drops any document and starts a fresh, empty one.
    virtual bool Initialize() = 0;
    // Releases context, current node, selection, document and schemas.
    virtual void Uninitialize() = 0;
    // Deletes a store made with new.
    virtual void Destroy() = 0;
    // The document node's first child (whatever its type) becomes context and current.
    virtual bool SeekRootNode() = 0;
    virtual bool SeekParent() = 0;
    virtual bool SeekFirstChild() = 0;
    virtual bool SeekNextSibling() = 0;
    // The next node of the last selection.
    virtual bool SeekNextNode() = 0;
    virtual unsigned GetCurrentNodeNameLength() = 0;
    // A deep copy of the other store's context is appended to this context / replaces this context.
    virtual bool AppendStore(XmlStoreRoot* other) = 0;
    virtual bool ReplaceWithStore(XmlStoreRoot* other) = 0;
    // Removes the context; its parent becomes context.
    virtual bool DeleteContext() = 0;
    // A bookmark of the cursor (null with no context), owned by the caller until FreePosition.
    virtual StoreBookmark* GetPosition() = 0;
    virtual void FreePosition(StoreBookmark* bookmark) = 0;
    virtual void SetPosition(StoreBookmark* bookmark) = 0;
    virtual bool SetInt(int value) = 0;
    virtual unsigned GetStringLength() = 0;
    virtual int GetInt(int defaultValue) = 0;
    // Writes the context's XML to the log at information level.
    virtual void ShowContextXML() = 0;
};
