#pragma once
#include <string_view>
#include "support/suite_types.h"

// The eject side of this model, written into a window parameter list when it is sent: the 8-byte
// parameter header, then the 111-byte window descriptor, whose feed flags (descriptor bytes 107-110,
// list bytes 115-118) get bit 1 (eject to the back) or bit 2 (eject to the front). The side is
// `EjectFFBack` of the device's section (its friendly name) in the device settings file; a missing key
// is written as 0. A null or short buffer is left alone. Any thread.
void AdjustWindowDescriptorEject(BYTE* buffer, std::size_t size, std::u16string_view friendlyName);
