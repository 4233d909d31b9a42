#pragma once
#include "support/suite_types.h"

// What the settings object asks of the driver object that owns it. The driver class implements it, so
// the settings do not depend on the driver's code.
class ISettingsDriver {
  public:
    // True when the driver speaks the 12-byte command family (m_bNewFamily): compressed windows then
    // keep the device's own pixel alignment.
    virtual bool IsNewFamily() const = 0;

  protected:
    ~ISettingsDriver() = default;
};
