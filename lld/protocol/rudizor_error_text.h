#pragma once
#include <string_view>

// The English text of a driver device error code; "Unknown Error Code" for any code without one.
std::u16string_view RudizorErrorText(int code);
