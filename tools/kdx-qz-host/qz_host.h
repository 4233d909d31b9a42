#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include "platform/com/com_ptr.h"
#include "qz4hal/module/hardware_interface.h"

// What kdx-qz-host's commands share.

struct QzScanChoice {
    bool duplex = false;
    _QZSCANMODE mode = QZSCANMODE_BITONAL;
    bool jpeg = false;
    std::optional<std::int32_t> resolution;
    std::optional<std::string> options;
    std::filesystem::path out = ".";
};

// "0x80004001".
std::string HresultText(plat::HRESULT hr);

// kdx-qz-host info: every answer of `module`; 0.
int PrintModuleInfo(IHardwareInterface& module, std::ostream& out);
// kdx-qz-host scan: one job; 0, or 1 with the reason on `err`.
int ScanWithModule(IHardwareInterface& module, const QzScanChoice& choice, std::ostream& out,
                   std::ostream& err);
