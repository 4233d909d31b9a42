#pragma once
#include "support/xml_store_root.h"

// The typed store interface: text results come back as StringT (std::u16string or a BSTR holder), text
// arguments are 0-terminated wide strings (null counts as empty). Results written to a StringT& only on
// success unless an operation says otherwise.
template <class StringT, class CharT>
class XmlStoreTmpl : public virtual XmlStoreRoot {
  public:
    using XmlStoreRoot::GetInt;
    using XmlStoreRoot::GetStringLength;
    using XmlStoreRoot::SetInt;

    // A fresh document from the text; a parse error is logged with its line.
    virtual bool ParseXML(const CharT* xml) = 0;
    // The XML of the document element / of the context.
    virtual bool GetXML(StringT& out) = 0;
    virtual bool GetContextXML(StringT& out) = 0;
    virtual bool SetContext(const CharT* path) = 0;
    virtual bool GetCurrentNodeName(StringT& out) = 0;
    // A new element appended to the context (to the document with no context) becomes the context.
    virtual bool CreateNode(const CharT* name, const CharT* namespaceURI) = 0;
    virtual bool CreateNode(const CharT* name) = 0;
    virtual bool SetAttribute(const CharT* name, const CharT* value) = 0;
    virtual bool GetAttribute(const CharT* name, StringT& out) = 0;
    virtual bool SetAttributeInt(const CharT* name, int value) = 0;
    virtual unsigned GetAttributeLength(const CharT* name) = 0;
    virtual int GetAttributeInt(const CharT* name, int defaultValue) = 0;
    virtual bool RemoveAttribute(const CharT* name) = 0;
    // The context's text becomes `value` (as text, never markup).
    virtual bool SetString(const CharT* value) = 0;
    // The text of the first node `name` selects from the context, else of the context when it is itself
    // called `name`, else of a new child element `name`; the context does not move.
    virtual bool SetString(const CharT* name, const CharT* value) = 0;
    virtual bool SetInt(const CharT* name, int value) = 0;
    // The context's text / the text of the first node `path` selects from the context: leading and
    // trailing white space trimmed except inside CDATA and under xml:space="preserve"; an empty element
    // gives success with empty text.
    virtual bool GetString(StringT& out) = 0;
    virtual bool GetString(const CharT* path, StringT& out) = 0;
    virtual unsigned GetStringLength(const CharT* path) = 0;
    virtual int GetInt(const CharT* path, int defaultValue) = 0;
    // Files by the suite's virtual paths (C:\...).
    virtual bool SaveXMLFile(const CharT* path) = 0;
    virtual bool LoadXMLFile(const CharT* path) = 0;
    // XSD schemas by target namespace, and validation of the document against them.
    virtual bool AddSchema(const CharT* namespaceURI, const CharT* schema) = 0;
    virtual bool RemoveSchemas() = 0;
    virtual bool Validate() = 0;
};
