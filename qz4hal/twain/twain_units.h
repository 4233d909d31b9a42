#pragma once
#include "qz4hal/twain/twain_defs.h"
#include "qz4hal/twain/twain_number.h"

// Conversions between a source's unit (ICAP_UNITS) and inches, on fixed numbers. Lengths scale one way,
// resolutions (dots per unit) the other; pixels and unknown units give 0.
CTWAINNumber LengthToInches(const CTWAINNumber& value, TW_UINT16 units);
CTWAINNumber LengthFromInches(const CTWAINNumber& value, TW_UINT16 units);
CTWAINNumber ResolutionToInches(const CTWAINNumber& value, TW_UINT16 units);
CTWAINNumber ResolutionFromInches(const CTWAINNumber& value, TW_UINT16 units);

bool IsLengthCapability(TW_UINT16 cap);
bool IsResolutionCapability(TW_UINT16 cap);
// A FIX32 value of a length or resolution capability read from the source, in inches; others unchanged.
CTWAINNumber CapabilityToInches(TW_UINT16 cap, const CTWAINNumber& value, TW_UINT16 units);
CTWAINNumber CapabilityFromInches(TW_UINT16 cap, const CTWAINNumber& value, TW_UINT16 units);
