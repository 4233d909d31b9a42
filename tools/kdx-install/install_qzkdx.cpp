/*
 * Installs QZKDX.dll through the shared model-module step: copied, then registered.
 */
#include "tools/kdx-install/install_qzkdx.h"

#include "tools/kdx-install/install_module.h"

bool installScanAndSendModule(const std::filesystem::path& from, std::ostream& out, std::ostream& err) {
    return installModelModule(from, "QZKDX.dll", out, err);
}
