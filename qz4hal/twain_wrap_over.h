#pragma once
#include "qz4hal/twain_wrap.h"

// The wrapper the hardware-interface object uses: CTWAINwrap with the module's fixed tone table.
class CTWAINwrapOver final : public CTWAINwrap {
  public:
    // The fixed 256 values, whatever the record says; false below 256 entries.
    bool BuildToneTable(int channel, const _QZSCANINFO* pinfo, void* table, std::size_t size) override;
};
