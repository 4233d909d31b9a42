#pragma once
#include "platform/com/bstr.h"
#include "support/msxml6_store_flavour.h"

// The store whose text results are BSTRs in an owning holder (the driver, which hands BSTRs across its
// exports). Default-constructed with no document; the destructor releases everything. One thread at a
// time.
class MSXML6StoreBSTR : public MSXML6StoreFlavour<plat::Bstr> {
  public:
    MSXML6StoreBSTR();
    ~MSXML6StoreBSTR() override;

    void IntToText(char16_t** buffer, int value) override;
    void BSTRToString(plat::Bstr& out, const plat::Bstr& value) override;
    plat::Bstr StringToBSTR(const plat::Bstr& value) override;
    plat::Bstr TextToBSTR(const char16_t* text) override;
    void FreeText(char16_t** buffer) override;
    const char16_t* StringToText(const plat::Bstr& value, bool* mustFree) override;
};
