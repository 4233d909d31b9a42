/*
 * A cancel flag shared through the pipeline: Cancel sets it, IsCancelled reports it as a
 * VARIANT_BOOL, and nothing ever clears it.
 */
#pragma once
#include <atomic>
#include "framework/include/cancel_status.h"
#include "platform/com/com_object.h"

namespace membuffers {

// The cancel status: one flag, set once by Cancel. Any thread.
class CancelStatus final : public plat::Object<ICancelStatus, ICancelControl> {
  public:
    CancelStatus() = default;

    plat::HRESULT IsCancelled(plat::VARIANT_BOOL* cancelled) override {
        if (!cancelled) return plat::E_POINTER;
        *cancelled = cancelled_.load() ? plat::VARIANT_TRUE : plat::VARIANT_FALSE;
        return plat::S_OK;
    }
    // Calling it again keeps the flag set and still returns S_OK.
    plat::HRESULT Cancel() override {
        cancelled_.store(true);
        return plat::S_OK;
    }

  private:
    ~CancelStatus() override = default;

    std::atomic<bool> cancelled_{false};
};

}  // namespace membuffers
