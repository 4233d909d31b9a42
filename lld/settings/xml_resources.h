#pragma once
#include "support/suite_types.h"

// XML resources of the driver: the device description and the metadata template.
inline constexpr int IDR_XML_SUPPORTED_SETTINGS = 110;
inline constexpr int IDR_XML_METADATA_TEMPLATE = 120;

// Loads this module's XML resource `id`: it must start with the byte-order mark U+FEFF; the text after
// it becomes a new BSTR in *out. False (and *out untouched) when the resource is missing or malformed.
bool LoadXMLResource(int id, BSTR* out);
