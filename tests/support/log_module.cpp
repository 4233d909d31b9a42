// A stand-in deliverable: it carries its own copy of the support library, its own logger class (so the
// levels it reads come from its own registry), and logs through them.
#include "support/feature_levels.h"
#include "support/logging_mixin.h"

namespace {

using LineSink = void (*)(const char16_t* feature, const char16_t* text);

class ForwardingLogger final : public CLogInterface {
  public:
    explicit ForwardingLogger(LineSink sink) : sink_(sink) {}
    void Log(DWORD, DWORD, DWORD, const char16_t*, const char16_t* feature, const char16_t* text) override {
        sink_(feature, text);
    }

  private:
    LineSink sink_;
};

LoggingMixin& moduleLog() {
    static LoggingMixin log(u"ModuleProbe");
    return log;
}

ForwardingLogger* g_logger = nullptr;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT void StartLogging(LineSink sink) {
    g_logger = new ForwardingLogger(sink);
    GetLogObjectHolder()->m_pLogger.store(g_logger);
}

MODULE_EXPORT void StopLogging() {
    GetLogObjectHolder()->m_pLogger.store(nullptr);
    delete g_logger;
    g_logger = nullptr;
}

MODULE_EXPORT void LogLine(const char16_t* text) {
    LoggingMixin& log = moduleLog();
    if ((log._getFeatureFlag() & LOG_ERROR) && log.GetLogObject()) log._LogFmtError(u"%s", text);
}

MODULE_EXPORT void SetModuleLevel(DWORD level) {
    SetFeatureLevel(u"ModuleProbe", level);
}

MODULE_EXPORT std::size_t RegisteredFeatureCount() {
    return GetRegisteredFeatures().size();
}
