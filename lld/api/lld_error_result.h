#pragma once
#include <string>
#include "lld/api/driver_object.h"

// The result document every export call leaves:
//   <Result><ErrorCode>32773</ErrorCode><Description>...</Description></Result>
// The description is the export layer's own text for the code (its codes and device numbers 2 and 75),
// else the driver object's text when the call has one, else "Unknown Error Code".
std::u16string LLDErrorResult(DWORD code, LLDDeviceObject* object);

// The export layer's own text for a code, or null.
const char16_t* LLDErrorText(DWORD code);

// Escapes the five XML special characters of a text.
std::u16string XmlEscape(std::u16string_view text);
