#pragma once
#include "platform/base/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// The image pipeline's cancel status, as its source module asks it, and the class that keeps one flag
// behind it (ZRNMemBuffers.dll), which tests and the sample client cancel through ICancelControl.
// Any thread.
struct ICancelStatus : plat::IUnknown {
    // VARIANT_TRUE once the pipeline was cancelled, else VARIANT_FALSE; E_POINTER for a null pointer.
    virtual plat::HRESULT IsCancelled(plat::VARIANT_BOOL* cancelled) = 0;

  protected:
    ~ICancelStatus() = default;
};

struct ICancelControl : plat::IUnknown {
    // Sets the flag for good.
    virtual plat::HRESULT Cancel() = 0;

  protected:
    ~ICancelControl() = default;
};

inline constexpr plat::IID IID_ICancelStatus{
    0xB3B5978A, 0x710C, 0x4353, {0x88, 0xEF, 0x89, 0xA7, 0x4F, 0x41, 0x70, 0x0A}};
inline constexpr plat::IID IID_ICancelControl{
    0xFBE5B108, 0x8593, 0x4970, {0x82, 0x07, 0xF5, 0x22, 0x3F, 0x09, 0x90, 0x9E}};
inline constexpr plat::CLSID CLSID_CancelStatus{
    0x929D0BE7, 0x9BEF, 0x4C07, {0x9A, 0xB6, 0xD5, 0x68, 0x68, 0x4D, 0x73, 0xD2}};

template <>
struct plat::InterfaceId<ICancelStatus> {
    static constexpr const IID& value = IID_ICancelStatus;
};
template <>
struct plat::InterfaceId<ICancelControl> {
    static constexpr const IID& value = IID_ICancelControl;
};
