// Load and unload of the driver library.
#include <cstdlib>
#include "lld/api/device_list.h"

namespace {

void OnProcessExit() {
    Devices().CloseAllAtExit();
}

// Runs when the library is loaded into a process.
[[gnu::constructor]] void OnProcessAttach() {
    std::atexit(OnProcessExit);
}

}  // namespace
