#pragma once
#include "support/msxml6_store_base.h"
#include "support/msxml6_store_tmpl.h"

// Joins the typed layer of one string flavour with the untyped layer into a complete store, and makes
// the operations that both layers name callable without qualification.
template <class StringT>
class MSXML6StoreFlavour : public MSXML6StoreTmpl<StringT, char16_t>, public virtual MSXML6StoreBase {
    using Typed = MSXML6StoreTmpl<StringT, char16_t>;

  public:
    using MSXML6StoreBase::GetAttribute;
    using MSXML6StoreBase::SetContext;
    using Typed::GetAttribute;
    using Typed::GetInt;
    using Typed::GetStringLength;
    using Typed::SetContext;
    using Typed::SetInt;
    bool SetInt(int value) override { return MSXML6StoreBase::SetInt(value); }
    unsigned GetStringLength() override { return MSXML6StoreBase::GetStringLength(); }
    int GetInt(int defaultValue) override { return MSXML6StoreBase::GetInt(defaultValue); }

  protected:
    MSXML6StoreFlavour() : LoggingMixin(u"MSXML6StoreFlavour") {}
    ~MSXML6StoreFlavour() override = default;
};
