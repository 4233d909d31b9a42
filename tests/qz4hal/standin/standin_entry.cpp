// The exports of KDXStandInDS.dll: the data-source entry and the control calls of standin_control.h.
#include <cstring>
#include "tests/qz4hal/standin/standin_control.h"
#include "tests/qz4hal/standin/standin_source.h"

extern "C" {

__attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                          TW_UINT16 msg, TW_MEMREF data) {
    // Every TWAIN triplet goes to the single process-wide StandInSource.
    return StandInSource::instance().entry(origin, dg, dat, msg, data);
}

__attribute__((visibility("default"))) void KDXStandInReset() {
    StandInSource::instance().reset();
}

__attribute__((visibility("default"))) int KDXStandInScript(const char* text) {
    return StandInSource::instance().script(text);
}

__attribute__((visibility("default"))) std::uint32_t KDXStandInLog(char* buffer, std::uint32_t size) {
    const std::string log = StandInSource::instance().log();
    // The length is returned even when buffer is null or too small, so a caller can ask for it
    // first and retry with size at least length + 1.
    if (buffer && log.size() < size) std::memcpy(buffer, log.c_str(), log.size() + 1);
    return static_cast<std::uint32_t>(log.size());
}
}
