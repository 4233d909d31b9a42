#pragma once
#include "lld/protocol/rudizor_interface.h"

// Entry and exit lines of a command method: "<name> Entered." (the 12-byte family) or "<name> Entered"
// (the classic family), then "<name> Exit. [TRUE]".
inline constexpr const char16_t* kVendorEntered = u"%s Entered.";
inline constexpr const char16_t* kClassicEntered = u"%s Entered";

class MethodTrace {
  public:
    MethodTrace(CRudizorInterface& owner, const char16_t* name,
                const char16_t* enteredFormat = kVendorEntered)
        : m_owner(owner), m_name(name) {
        m_owner.LogInfo(enteredFormat, m_name);
    }
    bool exit(bool bResult) {
        m_owner.LogInfo(u"%s Exit. [%s]", m_name, bResult ? u"TRUE" : u"FALSE");
        return bResult;
    }

  private:
    CRudizorInterface& m_owner;
    const char16_t* m_name;
};

// The classic family's form.
class ClassicMethodTrace : public MethodTrace {
  public:
    ClassicMethodTrace(CRudizorInterface& owner, const char16_t* name)
        : MethodTrace(owner, name, kClassicEntered) {}
};
