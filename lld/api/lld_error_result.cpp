/*
 * Builds the result document that export calls leave. A code takes its description from the
 * layer's own table, else from the driver object, else a fixed unknown text, and the text is
 * XML-escaped before it goes into the document.
 */
#include "lld/api/lld_error_result.h"

#include "lld/contract/result_codes.h"
#include "platform/base/format.h"

// Returns null for every code not listed, 0 included, so the caller falls back to the object's
// text or the unknown text.
const char16_t* LLDErrorText(DWORD code) {
    switch (code) {
        case 2:
            return u"An item is jammed in the scanner.";
        case 75:
            return u"The ADF cable is not securely plugged into the base of the scanner.";
        case ZRNLLD_ERR_CANNOT_CONNECT:
            return u"Cannot connect to the scanner.";
        case ZRNLLD_ERR_TIMEOUT:
            return u"The scanner did not respond within a specified time period.";
        case ZRNLLD_ERR_LLD_FAILURE:
            return u"The LLD has stopped responding or an unexpected error has occurred.";
        case ZRNLLD_ERR_INVALID_HANDLE:
            return u"An invalid device handle has been passed to the LLD.";
        case ZRNLLD_ERR_INVALID_XML:
            return u"An invalid XML string has been passed to the LLD.";
        case ZRNLLD_ERR_INVALID_PARAMETER:
            return u"An LLD function has received an invalid parameter.";
        case ZRNLLD_ERR_INVALID_VALUE:
            return u"An XML string has an invalid value.";
        case ZRNLLD_ERR_WRONG_SEQUENCE:
            return u"Wrong command sequence";
        case ZRNLLD_ERR_IN_USE:
            return u"The scanner is in use by another application.";
        case ZRNLLD_ERR_OUT_OF_MEMORY:
            return u"The LLD cannot allocate enough memory to complete the operation.";
        case ZRNLLD_ERR_NOT_IMPLEMENTED:
            return u"The requested function is not implemented in the LLD.";
        case ZRNLLD_ERR_LAMP_WARMING_UP:
            return u"The scanner lamp is warming up.";
        case ZRNLLD_ERR_VALUE_ADJUSTED:
            return u"The LLD accepted the settings but at least one value was adjusted to an allowed value.";
        default:
            return nullptr;
    }
}

// The reserve is only a floor: each special character grows the text, as a<b becomes a&lt;b, six
// units for three.
std::u16string XmlEscape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'&':
                out += u"&amp;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Example: code 0x8008 takes the in-use text from the table whatever object is given; an unlisted
// device code with a leased object takes GetLastErrorString; the same code with no object gives
// Unknown Error Code.
std::u16string LLDErrorResult(DWORD code, LLDDeviceObject* object) {
    std::u16string text;
    if (const char16_t* own = LLDErrorText(code))
        text = own;
    else if (object)
        text = object->GetLastErrorString(code);
    else
        text = u"Unknown Error Code";
    // The code prints in decimal, so 0x8003 appears as 32771; escaping keeps a device text holding
    // < or & from breaking the document.
    return plat::FormatWC(u"<Result><ErrorCode>%u</ErrorCode><Description>%s</Description></Result>", code,
                          XmlEscape(text));
}
