#pragma once
#include "platform/base/mutex.h"
#include "sim/kdx_model.h"
#include "sim/scan_engine.h"

// What the simulated KDX is, whichever command family the host speaks: its model data and its scanning
// side (paper, lamp, the sheet being read). Both command sets work on one core, so a sheet loaded, a jam
// set or a counter grown shows the same in either framing. The mutex guards both and the command sets'
// own state; a command set takes it for each command.
namespace sim {

struct ScannerCore {
    explicit ScannerCore(Model m = defaultModel()) : model(std::move(m)) {}

    plat::Mutex mutex;
    Model model PLAT_GUARDED_BY(mutex);
    ScanEngine scan PLAT_GUARDED_BY(mutex);
};

}  // namespace sim
