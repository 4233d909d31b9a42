/*
 * Polls the condition every 20 ms until it holds or the bound has passed.
 */
#include "tests/testing/await_condition.h"

#include <thread>

namespace kdx::testing {

bool awaitCondition(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return true;
        // One last check after the deadline counts a condition that turns true during the final
        // sleep.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace kdx::testing
