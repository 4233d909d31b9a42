#pragma once
#include <string>
#include <vector>
#include "platform/base/mutex.h"
#include "support/log_interface.h"

namespace kdx::testing {

struct LogLine {
    DWORD level;
    std::u16string feature;
    std::u16string text;
    DWORD processId;
    DWORD threadId;
    std::u16string timestamp;
};

// A logger for tests: records every line and publishes itself in the module's holder for its lifetime.
// Levels are set per feature with setLevel; unset features stay at 0 and log nothing. The features it set
// go back to 0 when it is destroyed, so one test's levels never reach the next.
class CapturingLogger final : public CLogInterface {
  public:
    CapturingLogger();
    ~CapturingLogger() override;

    void Log(DWORD level, DWORD processId, DWORD threadId, const char16_t* timestamp, const char16_t* feature,
             const char16_t* text) override;

    // Sets the level word of a feature in the module registry.
    void setLevel(const std::u16string& feature, DWORD level);

    std::vector<LogLine> lines() const;
    // Only the texts, in order; the common assertion.
    std::vector<std::u16string> texts() const;
    void clear();

  private:
    mutable plat::Mutex mutex_;
    std::vector<LogLine> lines_ PLAT_GUARDED_BY(mutex_);
    std::vector<std::u16string> levelsSet_;
    CLogInterface* previous_;
};

}  // namespace kdx::testing
