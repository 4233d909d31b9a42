/*
 * Installs KDXIP.dll through the shared model-module step: copied, then registered.
 */
#include "tools/kdx-install/install_inproc.h"

#include "tools/kdx-install/install_module.h"

bool installInProcModule(const std::filesystem::path& from, std::ostream& out, std::ostream& err) {
    return installModelModule(from, "KDXIP.dll", out, err);
}
