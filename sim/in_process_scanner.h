#pragma once
#include <memory>
#include <string>
#include "sim/sim_scanner.h"

namespace sim {

// A simulated scanner attached in this process, for unit tests: the device file opens it by path() and
// the enumeration lists it while it is plugged in. Detached when destroyed.
class InProcessScanner final {
  public:
    explicit InProcessScanner(Identity identity = {}, std::shared_ptr<CommandResponder> responder = nullptr);
    InProcessScanner(const InProcessScanner&) = delete;
    InProcessScanner& operator=(const InProcessScanner&) = delete;
    ~InProcessScanner();

    SimScanner& scanner() { return *scanner_; }
    const std::u16string& path() const { return path_; }

  private:
    std::shared_ptr<SimScanner> scanner_;
    std::u16string path_;
};

}  // namespace sim
