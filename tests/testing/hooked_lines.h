#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kdx::testing {

// Collects the lines a platform text hook reports while it lives (message boxes, event-log entries,
// debug output) and then puts back the hook it replaced. `Set` installs a hook and returns the previous
// one, as plat::setMessageBoxHook does.
template <auto Set>
class HookedLines final {
  public:
    using Hook = std::function<void(std::u16string_view)>;

    HookedLines() {
        previous_ = Set([this](std::u16string_view line) { lines.emplace_back(line); });
    }
    ~HookedLines() { Set(std::move(previous_)); }
    HookedLines(const HookedLines&) = delete;
    HookedLines& operator=(const HookedLines&) = delete;

    std::vector<std::u16string> lines;

  private:
    Hook previous_;
};

}  // namespace kdx::testing
