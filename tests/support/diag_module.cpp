// A stand-in driver library for the diagnostics tests: it carries its own copy of the support library,
// so its diagnostics, holder and feature levels are its own, as the driver's are inside the service.
#include "support/diagnostics.h"
#include "support/logging_mixin.h"

namespace {

LoggingMixin& probe() {
    static LoggingMixin log(u"ModuleProbe");
    return log;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] void DiagStart(const char16_t* application,
                                                         const char16_t* module) {
    StartDiagnostics(application, module);
}

extern "C" [[gnu::visibility("default")]] void DiagStop() {
    StopDiagnostics();
}

// Logs `text` at `level` when the probe's level has that bit and a logger is there.
extern "C" [[gnu::visibility("default")]] void DiagLog(DWORD level, const char16_t* text) {
    LoggingMixin& log = probe();
    if (!(log._getFeatureFlag() & level) || !log.GetLogObject()) return;
    if (level == LOG_ERROR) log._LogFmtError(u"%s", text);
    if (level == LOG_WARNING) log._LogFmtWarn(u"%s", text);
    if (level == LOG_INFORMATION) log._LogFmtInfo(u"%s", text);
}

extern "C" [[gnu::visibility("default")]] DWORD DiagLevel() {
    return probe()._getFeatureFlag();
}
