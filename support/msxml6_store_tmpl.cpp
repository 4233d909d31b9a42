/*
 * Implements the typed store operations for one string flavour: each takes CharT text, runs
 * MSXML6Root steps inside guarded, and passes results out through the flavour's BSTRToString.
 * Integer arguments become text through withIntText, which pairs the flavour's IntToText and
 * FreeText. Each load first calls Uninitialize and Initialize, which drops the context, the
 * selection and the schema cache, then replaces the fresh empty document with the parsed one.
 * AddSchema creates the schema cache on first use, and Validate checks the document against it.
 * Both flavours are instantiated explicitly at the end.
 */
#include "support/msxml6_store_tmpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include "platform/base/unique_fd.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/files/native_file.h"
#include "platform/files/virtual_path.h"
#include "support/wide_to_int.h"
#include "support/xml_dom.h"
#include "support/xml_schema_cache.h"

namespace {

// Reads a whole regular file; a link is followed, but a pipe or device is refused so a load never
// blocks. 0 or an errno value.
int readRegularFile(const std::filesystem::path& file, std::string& out) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, O_NOCTTY keeps a terminal from becoming
    // controlling, and O_CLOEXEC keeps the descriptor out of child processes.
    plat::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return errno;
    // Anything but a regular file, such as a pipe or device, gives EINVAL before any read.
    if (!S_ISREG(info.st_mode)) return EINVAL;
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // End of file; `out` now holds the whole file.
        if (n == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

template <class StringT, class CharT>
MSXML6StoreTmpl<StringT, CharT>::MSXML6StoreTmpl() : LoggingMixin(u"MSXML6StoreTmpl") {}

template <class StringT, class CharT>
MSXML6StoreTmpl<StringT, CharT>::~MSXML6StoreTmpl() = default;

template <class StringT, class CharT>
template <class F>
bool MSXML6StoreTmpl<StringT, CharT>::withIntText(int value, F&& body) {
    // The flavour allocates the text; null means allocation failed.
    CharT* text = nullptr;
    IntToText(&text, value);
    if (!text) {
        record(plat::E_OUTOFMEMORY);
        return false;
    }
    bool ok = false;
    try {
        ok = body(text);
    } catch (...) {
        FreeText(&text);
        throw;
    }
    FreeText(&text);
    return ok;
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::ParseXML(const CharT* xml) {
    return guarded(false, [&] {
        // The store is reset first, so a failed parse leaves an empty fresh document and not the
        // old one.
        this->Uninitialize();
        if (!this->Initialize() || !m_pDocument) return false;
        XmlParseError error;
        // The text is converted to UTF-8 and parsed as decoded text.
        const bool loaded = loadDocument(utf8(xml), XmlSource::DecodedText, error);
        // A parse failure is S_FALSE, and the reason is logged.
        record(loaded ? plat::S_OK : plat::S_FALSE);
        if (!loaded) logParseError(error);
        return loaded;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetXML(StringT& out) {
    return guarded(false, [&] {
        // Serialization starts from the document element, not from the document node.
        _xmlNode* element = m_pDocument ? DocumentElement(m_pDocument->doc()) : nullptr;
        plat::Bstr xml;
        if (!element || !readXml(XmlNodeRef(m_pDocument, element), xml)) return false;
        BSTRToString(out, xml);
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetContextXML(StringT& out) {
    return guarded(false, [&] {
        plat::Bstr xml;
        if (!readXml(m_pContext, xml)) return false;
        BSTRToString(out, xml);
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetContext(const CharT* path) {
    return guarded(false, [&] { return selectContext(path); });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetCurrentNodeName(StringT& out) {
    return guarded(false, [&] {
        // With no current node this may seek to the root first.
        if (!haveCurrent()) return false;
        BSTRToString(out, plat::Bstr(plat::toUtf16(DomNodeName(m_pCurrent.get()))));
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::CreateNode(const CharT* name, const CharT* namespaceURI) {
    return guarded(false, [&] { return appendElement(name, namespaceURI); });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::CreateNode(const CharT* name) {
    // An empty namespace gives an unqualified element; a prefixed name then fails.
    return CreateNode(name, u"");
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetAttribute(const CharT* name, const CharT* value) {
    return guarded(false, [&] {
        if (!m_pContext) return false;
        const bool set = DomSetAttribute(*m_pContext.owner(), m_pContext.get(), utf8(name), utf8(value));
        return record(set ? plat::S_OK : plat::E_FAIL) == plat::S_OK;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetAttribute(const CharT* name, StringT& out) {
    return guarded(false, [&] {
        plat::Bstr value;
        if (!readAttribute(name, value)) return false;
        BSTRToString(out, value);
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetAttributeInt(const CharT* name, int value) {
    return guarded(false, [&] {
        // The decimal text goes through SetAttribute and is freed afterwards.
        return withIntText(value, [&](const CharT* text) { return SetAttribute(name, text); });
    });
}

template <class StringT, class CharT>
unsigned MSXML6StoreTmpl<StringT, CharT>::GetAttributeLength(const CharT* name) {
    return guarded(0u, [&] {
        plat::Bstr value;
        // 0 both for a missing attribute and an empty one.
        return readAttribute(name, value) ? value.length() : 0u;
    });
}

template <class StringT, class CharT>
int MSXML6StoreTmpl<StringT, CharT>::GetAttributeInt(const CharT* name, int defaultValue) {
    return guarded(defaultValue, [&] {
        plat::Bstr value;
        return readAttribute(name, value) ? WideToInt(value.view()) : defaultValue;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::RemoveAttribute(const CharT* name) {
    return guarded(false, [&] {
        if (!m_pContext) return false;
        const bool removed = DomRemoveAttribute(*m_pContext.owner(), m_pContext.get(), utf8(name));
        return record(removed ? plat::S_OK : plat::E_FAIL) == plat::S_OK;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetString(const CharT* value) {
    return guarded(false, [&] { return writeText(m_pContext, value); });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetString(const CharT* name, const CharT* value) {
    return guarded(false, [&] {
        if (!m_pContext) return false;
        // A node matching `name` is written first, then the context itself if it has that name,
        // and otherwise a new child is appended. For example, with context <cfg> and no <port>
        // child, SetString("port", "80") appends <port>80</port>.
        XmlNodeRef node;
        if (selectFirst(name, node)) return writeText(node, value);
        // `name` serves both as an XPath and as an element name, so a path such as "a/b" that
        // selects nothing cannot be created and gives E_FAIL.
        if (DomNodeName(m_pContext.get()) == utf8(name)) return writeText(m_pContext, value);
        return appendTextElement(name, value);
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SetInt(const CharT* name, int value) {
    // The decimal text goes through SetString, so a missing element is created.
    return guarded(
        false, [&] { return withIntText(value, [&](const CharT* text) { return SetString(name, text); }); });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetString(StringT& out) {
    return guarded(false, [&] {
        plat::Bstr text;
        // False when there is no context.
        if (!readText(m_pContext, text)) return false;
        BSTRToString(out, text);
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::GetString(const CharT* path, StringT& out) {
    return guarded(false, [&] {
        XmlNodeRef node;
        plat::Bstr text;
        // The path is evaluated from the context; with no context the result is false.
        if (!selectFirst(path, node) || !readText(node, text)) return false;
        BSTRToString(out, text);
        return true;
    });
}

template <class StringT, class CharT>
unsigned MSXML6StoreTmpl<StringT, CharT>::GetStringLength(const CharT* path) {
    return guarded(0u, [&] {
        XmlNodeRef node;
        plat::Bstr text;
        // 0 also when the path selects nothing.
        return selectFirst(path, node) && readText(node, text) ? text.length() : 0u;
    });
}

template <class StringT, class CharT>
int MSXML6StoreTmpl<StringT, CharT>::GetInt(const CharT* path, int defaultValue) {
    return guarded(defaultValue, [&] {
        XmlNodeRef node;
        plat::Bstr text;
        // defaultValue only when nothing is selected or there is no context.
        return selectFirst(path, node) && readText(node, text) ? WideToInt(text.view()) : defaultValue;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::SaveXMLFile(const CharT* path) {
    return guarded(false, [&] {
        if (!m_pDocument) return false;
        std::string bytes;
        // The document is serialized to bytes before the file is touched.
        if (!DomDocumentBytes(m_pDocument->doc(), bytes)) {
            record(plat::E_FAIL);
            return false;
        }
        // A null path becomes empty, and an existing file is replaced.
        const int err = plat::writeFile(path ? path : u"", bytes, plat::WriteMode::Replace);
        // The errno result is mapped to a Win32 code and then to an HRESULT, which is recorded and
        // decides success.
        return plat::SUCCEEDED(record(plat::HRESULT_FROM_WIN32(plat::win32FromErrno(err))));
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::LoadXMLFile(const CharT* path) {
    return guarded(false, [&] {
        // A path with no native mapping gives null, and the store is still reset before false is
        // returned.
        const auto file = plat::nativePath(path ? path : u"");
        return loadNativeFile(file ? &*file : nullptr);
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::LoadXMLNativeFile(const std::filesystem::path& file) {
    return guarded(false, [&] { return loadNativeFile(&file); });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::loadNativeFile(const std::filesystem::path* file) {
    // Reset first, so any failure below leaves an empty fresh document.
    this->Uninitialize();
    if (!this->Initialize() || !m_pDocument) return false;
    std::string bytes;
    // Read failures are not recorded, so the last result stays as Initialize left it.
    if (!file || readRegularFile(*file, bytes) != 0) return false;
    XmlParseError error;
    // Raw file bytes are parsed, unlike the decoded text ParseXML passes; parse errors here are
    // not logged.
    return loadDocument(bytes, XmlSource::FileBytes, error);
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::AddSchema(const CharT* namespaceURI, const CharT* schema) {
    return guarded(false, [&] {
        if (!m_pDocument) return false;
        // Whether to log is decided once for all failure paths below.
        const bool logErrors = (_getFeatureFlag() & LOG_ERROR) && GetLogObject();
        if (!m_pSchemaCache) {
            // The nothrow new turns allocation failure into a null checked just below.
            m_pSchemaCache.reset(new (std::nothrow) XmlSchemaCache);
            if (!m_pSchemaCache) {
                record(plat::E_OUTOFMEMORY);
                if (logErrors) _LogFmtError(u"MSXML6StoreTmpl::AddSchema failed, hr=%x\n", m_hrLast);
                return false;
            }
        }
        XmlParseError error;
        _xmlDoc* schemaDoc = ParseXmlBytes(utf8(schema), XmlSource::DecodedText, error);
        if (!schemaDoc) {
            // A parser that could not be created counts as out of memory; any other parse failure
            // is S_FALSE and is logged.
            if (error.noParser) {
                record(plat::E_OUTOFMEMORY);
                if (logErrors) _LogFmtError(u"MSXML6Store::Initialize failed, hr=%x\n", m_hrLast);
                return false;
            }
            record(plat::S_FALSE);
            logParseError(error);
            return false;
        }
        // True only when the cache reports S_OK.
        return record(m_pSchemaCache->add(utf8(namespaceURI), schemaDoc, error)) == plat::S_OK;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::RemoveSchemas() {
    return guarded(false, [&] {
        // With no cache there is nothing to remove, and the result is false.
        if (!m_pDocument || !m_pSchemaCache) return false;
        m_pSchemaCache.reset();
        return true;
    });
}

template <class StringT, class CharT>
bool MSXML6StoreTmpl<StringT, CharT>::Validate() {
    return guarded(false, [&] {
        if (!m_pDocument || !m_pSchemaCache) return false;
        XmlParseError error;
        // Any result other than S_OK, including S_FALSE, has its reason logged.
        const HRESULT hr = record(m_pSchemaCache->validate(m_pDocument->doc(), error));
        if (hr != plat::S_OK) logParseError(error);
        return hr == plat::S_OK;
    });
}

// These definitions live in this source file, so both flavours are instantiated here for the
// linker.
template class MSXML6StoreTmpl<std::u16string, char16_t>;
template class MSXML6StoreTmpl<plat::Bstr, char16_t>;
