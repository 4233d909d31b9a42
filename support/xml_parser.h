#pragma once
#include <string>
#include <string_view>

struct _xmlDoc;

// Turns XML bytes into a DOM document with the defaults the store's callers rely on:
// - whitespace-only text is not a node, except under xml:space="preserve";
// - exactly one root element; namespace prefixes must be declared;
// - no network access and no external file is ever read: external entities and external DTD subsets
//   are not loaded, internal entities are expanded within the parser's standard limits (never relaxed),
//   so an entity bomb fails to parse instead of growing without bound.
// Any thread; each call uses its own parser.

// Where a parse failed: the parser's line (from 1) and its reason, without a trailing line break.
struct XmlParseError {
    int line = 0;
    std::u16string reason;
    bool noParser = false;  // no parser could be made (out of memory)
};

enum class XmlSource {
    // Text the caller already decoded (wide text made UTF-8): any encoding declaration in it is ignored,
    // and a document type declaration is refused.
    DecodedText,
    // A file's bytes: the encoding comes from the byte order mark or the declaration, and a document type
    // declaration is accepted (its internal subset is read; nothing external is loaded).
    FileBytes,
};

// The reason given for a refused document type declaration.
inline constexpr char16_t kDoctypeRefused[] = u"A document type declaration is not allowed.";

// The document (the caller owns it), or null with `error` filled.
_xmlDoc* ParseXmlBytes(std::string_view bytes, XmlSource source, XmlParseError& error);
