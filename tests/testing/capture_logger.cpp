/*
 * CapturingLogger swaps itself in as the log holder's logger on construction and puts the previous
 * logger back on destruction. Lines are appended under a mutex, so logging threads and the reading
 * methods can overlap.
 */
#include "tests/testing/capture_logger.h"

#include "platform/base/utf.h"
#include "support/feature_levels.h"

namespace kdx::testing {

CapturingLogger::CapturingLogger() : previous_(GetLogObjectHolder()->m_pLogger.exchange(this)) {}

CapturingLogger::~CapturingLogger() {
    GetLogObjectHolder()->m_pLogger.store(previous_);
    // Every feature setLevel touched, duplicates included, goes back to 0.
    for (const std::u16string& feature : levelsSet_)
        SetFeatureLevel(feature, 0);
}

void CapturingLogger::Log(DWORD level, DWORD processId, DWORD threadId, const char16_t* timestamp,
                          const char16_t* feature, const char16_t* text) {
    plat::MutexLock lock(mutex_);
    // Null pointers are stored as empty strings, so every LogLine field is usable.
    lines_.push_back({level, feature ? feature : u"", text ? text : u"", processId, threadId,
                      timestamp ? timestamp : u""});
}

void CapturingLogger::setLevel(const std::u16string& feature, DWORD level) {
    levelsSet_.push_back(feature);
    SetFeatureLevel(feature, level);
}

std::vector<LogLine> CapturingLogger::lines() const {
    plat::MutexLock lock(mutex_);
    // Returns a copy, so the caller reads the lines without holding the lock.
    return lines_;
}

std::vector<std::u16string> CapturingLogger::texts() const {
    plat::MutexLock lock(mutex_);
    std::vector<std::u16string> out;
    for (const LogLine& l : lines_)
        out.push_back(l.text);
    return out;
}

void CapturingLogger::clear() {
    plat::MutexLock lock(mutex_);
    lines_.clear();
}

}  // namespace kdx::testing
