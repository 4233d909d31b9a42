// Load and unload of the driver library.
#include <cstdlib>
#include "lld/api/device_list.h"
#include "support/path_setup.h"

namespace {

void OnProcessExit() {
    Devices().CloseAllAtExit();
}

// Runs when the library is loaded into a process: the maker's shared modules become findable by bare
// name, and the open devices are closed when the process ends.
[[gnu::constructor]] void OnProcessAttach() {
    AddMakerCommonFilesToPath();
    std::atexit(OnProcessExit);
}

}  // namespace
