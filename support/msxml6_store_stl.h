#pragma once
#include <string>
#include "support/msxml6_store_flavour.h"

// The store whose text results are UTF-16 strings (the service, the in-process module, the panel).
// Default-constructed with no document; the destructor releases everything. One thread at a time.
class MSXML6StoreSTL : public MSXML6StoreFlavour<std::u16string> {
  public:
    MSXML6StoreSTL();
    ~MSXML6StoreSTL() override;

    void IntToText(char16_t** buffer, int value) override;
    void BSTRToString(std::u16string& out, const plat::Bstr& value) override;
    plat::Bstr StringToBSTR(const std::u16string& value) override;
    plat::Bstr TextToBSTR(const char16_t* text) override;
    void FreeText(char16_t** buffer) override;
    const char16_t* StringToText(const std::u16string& value, bool* mustFree) override;
};
