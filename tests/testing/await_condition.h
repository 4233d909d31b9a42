#pragma once
#include <chrono>
#include <functional>

namespace kdx::testing {

// Waits, at most `bound`, for `condition` to hold, testing it every few milliseconds: its last answer.
bool awaitCondition(const std::function<bool()>& condition,
                    std::chrono::milliseconds bound = std::chrono::seconds(30));

}  // namespace kdx::testing
