#pragma once
#include <cstddef>
#include <optional>
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "hal/scanner/hal_scanner_t.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "platform/com/class_factory.h"

// The COM object of a service class: IZRNHAL over the scanner its CHALScannnerT created. Single-threaded:
// it is created and called on the apartment thread that registered its class. Plain or aggregated. Every
// method answers E_FAIL once the object has no scanner. The class's connection point of events is not
// offered: nothing ever fires it.
template <class TScanner>
class CZRNHALKDXObject : public plat::Object<plat::IZRNHAL>, public CHALScannnerT<TScanner> {
  public:
    static constexpr plat::Aggregation kAggregation = plat::Aggregation::Accepted;

    explicit CZRNHALKDXObject(plat::IUnknown* outer) : plat::Object<plat::IZRNHAL>(outer) {
        this->CreateScanner();
    }

    // The module's sweep runs first, so a dead client's lock is given back before this one is asked for.
    plat::HRESULT LockScanner(plat::LONG lPID, plat::LONG* lpStatus, plat::DWORD dwTimeout) override {
        return this->WithScanner([&](TScanner& scanner) {
            this->m_pModule->ReleaseOrphans();
            return scanner.raw_LockScanner(lPID, lpStatus, dwTimeout);
        });
    }
    plat::HRESULT UnlockScanner(plat::LONG* lpStatus) override {
        return this->WithScanner([&](TScanner& scanner) { return scanner.raw_UnlockScanner(lpStatus); });
    }
    // Only the plain connect code sweeps first, not one with flags or a value in its word.
    plat::HRESULT Control(plat::LONG lCC, plat::BSTR strXMLIn, plat::BSTR* pstrXMLOut, plat::VARIANT* pvBufIn,
                          plat::VARIANT* pvBufOut) override {
        return this->WithScanner([&](TScanner& scanner) {
            if (lCC == ZRNHAL_CC_OPEN_SCANNER) this->m_pModule->ReleaseOrphans();
            return scanner.raw_Control(lCC, strXMLIn, pstrXMLOut, pvBufIn, pvBufOut);
        });
    }
    plat::HRESULT Read(plat::BSTR strMMRasterName, plat::BSTR strMMMetaData,
                       plat::LONG lSessionBoundary) override {
        return this->WithScanner([&](TScanner& scanner) {
            return scanner.raw_Read(strMMRasterName, strMMMetaData, lSessionBoundary);
        });
    }

  protected:
    plat::IUnknown* otherInterface(const plat::IID& iid) override {
        return iid == plat::IID_IDispatch ? static_cast<plat::IDispatch*>(this) : nullptr;
    }
};

// The ten service classes ZRNHALKDX_0 to ZRNHALKDX_9, row n of ZRNHALInstanceTable; they differ only in
// their class id.
template <std::size_t n>
class ZRNHALKDX final : public CZRNHALKDXObject<CZRNHALScanner> {
    static_assert(n < ZRNHALInstanceTable.size());

  public:
    using CZRNHALKDXObject<CZRNHALScanner>::CZRNHALKDXObject;
};

using ZRNHALKDX_0 = ZRNHALKDX<0>;
using ZRNHALKDX_1 = ZRNHALKDX<1>;
using ZRNHALKDX_2 = ZRNHALKDX<2>;
using ZRNHALKDX_3 = ZRNHALKDX<3>;
using ZRNHALKDX_4 = ZRNHALKDX<4>;
using ZRNHALKDX_5 = ZRNHALKDX<5>;
using ZRNHALKDX_6 = ZRNHALKDX<6>;
using ZRNHALKDX_7 = ZRNHALKDX<7>;
using ZRNHALKDX_8 = ZRNHALKDX<8>;
using ZRNHALKDX_9 = ZRNHALKDX<9>;

// The class id of ZRNHALKDX_n; nothing for an n beyond the table.
std::optional<plat::CLSID> ZRNHALKDXClassId(std::size_t n);
// The creation function of ZRNHALKDX_n, for its class factory; null for an n beyond the table.
plat::CreateFunction ZRNHALKDXCreateFunction(std::size_t n);
