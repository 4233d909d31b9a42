/*
 * Attaches a SimScanner as a simulated device and follows its plug state: the listener detaches
 * the path on unplug and reattaches on plug. It holds only a weak pointer, and the destructor
 * clears it before detaching.
 */
#include "sim/in_process_scanner.h"

namespace sim {

InProcessScanner::InProcessScanner(Identity identity, std::shared_ptr<CommandResponder> responder)
    : scanner_(std::make_shared<SimScanner>(std::move(identity), std::move(responder))) {
    path_ = plat::attachSimulatedDevice(scanner_);
    std::weak_ptr<SimScanner> weak = scanner_;
    const std::u16string path = path_;
    scanner_->setPresenceListener([weak, path](bool present) {
        if (!present) {
            plat::detachSimulatedDevice(path);
        } else if (auto scanner = weak.lock()) {
            plat::attachSimulatedDevice(scanner);
        }
    });
}

InProcessScanner::~InProcessScanner() {
    scanner_->setPresenceListener(nullptr);
    plat::detachSimulatedDevice(path_);
}

}  // namespace sim
