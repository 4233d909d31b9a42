#pragma once
#include "support/suite_types.h"

// Loads this module's XML resource `id`: it must start with the byte-order mark U+FEFF; the text after
// it becomes a new BSTR in *out. False (and *out untouched) when the resource is missing or malformed.
bool LoadXMLResource(int id, BSTR* out);
