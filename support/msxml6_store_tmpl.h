#pragma once
#include <filesystem>
#include <string>
#include <type_traits>
#include "platform/com/bstr.h"
#include "support/msxml6_root.h"
#include "support/xml_store_tmpl.h"

// The typed store operations over the DOM engine, written once for both string flavours; the flavour
// supplies the six string conversions. Instantiated for std::u16string and plat::Bstr.
template <class StringT, class CharT>
class MSXML6StoreTmpl : public XmlStoreTmpl<StringT, CharT>, public virtual MSXML6Root {
    static_assert(std::is_same_v<CharT, char16_t>, "text is UTF-16");

  public:
    using XmlStoreTmpl<StringT, CharT>::GetInt;
    using XmlStoreTmpl<StringT, CharT>::GetStringLength;
    using XmlStoreTmpl<StringT, CharT>::SetInt;

    MSXML6StoreTmpl();
    ~MSXML6StoreTmpl() override;

    bool ParseXML(const CharT* xml) override;
    // False when there is no document element or its XML cannot be produced.
    bool GetXML(StringT& out) override;
    bool GetContextXML(StringT& out) override;
    bool SetContext(const CharT* path) override;
    bool GetCurrentNodeName(StringT& out) override;
    bool CreateNode(const CharT* name, const CharT* namespaceURI) override;
    bool CreateNode(const CharT* name) override;
    bool SetAttribute(const CharT* name, const CharT* value) override;
    bool GetAttribute(const CharT* name, StringT& out) override;
    bool SetAttributeInt(const CharT* name, int value) override;
    unsigned GetAttributeLength(const CharT* name) override;
    int GetAttributeInt(const CharT* name, int defaultValue) override;
    bool RemoveAttribute(const CharT* name) override;
    bool SetString(const CharT* value) override;
    // False when the text cannot be written.
    bool SetString(const CharT* name, const CharT* value) override;
    bool SetInt(const CharT* name, int value) override;
    bool GetString(StringT& out) override;
    bool GetString(const CharT* path, StringT& out) override;
    unsigned GetStringLength(const CharT* path) override;
    int GetInt(const CharT* path, int defaultValue) override;
    // Writes UTF-8 with an XML declaration, without following a link at the file name.
    bool SaveXMLFile(const CharT* path) override;
    // Accepts a document type declaration: its internal subset is read, nothing external is loaded.
    bool LoadXMLFile(const CharT* path) override;
    // The same for a file outside the prefix's drives, named by its native path.
    bool LoadXMLNativeFile(const std::filesystem::path& file);
    bool AddSchema(const CharT* namespaceURI, const CharT* schema) override;
    bool RemoveSchemas() override;
    bool Validate() override;

    // The string conversions of the flavour.
    // Formats `value` ("%d", "C" locale) into *buffer, allocating a 32-character buffer when it is null
    // (left null when none can be had). Free it with FreeText.
    virtual void IntToText(CharT** buffer, int value) = 0;
    virtual void BSTRToString(StringT& out, const plat::Bstr& value) = 0;
    virtual plat::Bstr StringToBSTR(const StringT& value) = 0;
    virtual plat::Bstr TextToBSTR(const CharT* text) = 0;
    virtual void FreeText(CharT** buffer) = 0;
    // The string's characters, valid while `value` lives; *mustFree is set to false.
    virtual const CharT* StringToText(const StringT& value, bool* mustFree) = 0;

  private:
    // The body of both loads: a fresh document, then the file's bytes (a null file fails on the empty
    // document, as a path that names no file does).
    bool loadNativeFile(const std::filesystem::path* file);
    // Runs `body` with `value` formatted by IntToText.
    template <class F>
    bool withIntText(int value, F&& body);
};
