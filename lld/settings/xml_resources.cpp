/*
 * Reads one of this module's XML resources into a new BSTR, without its byte-order mark.
 */
#include "lld/settings/xml_resources.h"

#include <cstring>
#include "support/module_resources.h"

bool LoadXMLResource(int id, BSTR* out) {
    if (!out) return false;
    const auto data = FindModuleResource(u"XML", id);
    if (!data || data->size() < 2 || (*data)[0] != 0xFF || (*data)[1] != 0xFE) return false;
    // An odd trailing byte is dropped: a 7-byte resource gives (7 - 2) / 2 = 2 characters.
    const std::size_t chars = (data->size() - 2) / 2;
    BSTR text = plat::SysAllocStringLen(nullptr, static_cast<UINT>(chars));
    if (!text) return false;
    std::memcpy(text, data->data() + 2, chars * 2);  // UTF-16LE is the host's order
    *out = text;
    return true;
}
