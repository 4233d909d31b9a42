#pragma once
#include <memory>
#include <string>
#include "platform/base/mutex.h"
#include "support/diag_config.h"
#include "support/emitter_library.h"
#include "support/log_interface.h"

// The diagnostics sink: the module's logger while diagnostics run. It takes its level bits from the
// machine's diagnostics configuration (diag_config.h) and hands every line to the configured emitter
// library's Emit; it writes nothing itself.
//
// Lifetime. A logging object keeps the logger it found for as long as a traced call lasts, so a sink
// may still be called after diagnostics stopped. A sink is therefore never freed while its module is
// loaded: stopping disconnects it (it then drops every line), and the next start reconnects a
// disconnected sink. Each call takes a reference to the connection it runs with, so a reload or a stop
// never frees what a running call uses, and a replaced emitter library is unloaded only after the last
// Emit through it has returned.
class _QuvDiagSink final : public CLogInterface {
  public:
    _QuvDiagSink() = default;
    ~_QuvDiagSink() override;

    // Connects under the application and module names; ReadConfiguration then reads the configuration.
    // False, leaving the sink disconnected, when the machine has no diagnostics configuration.
    // Diagnostics thread.
    bool Connect(const std::u16string& application, const std::u16string& module);
    // Drops the configuration and the emitter; the emitter library stays loaded in the process, with
    // whatever lines it still holds. Diagnostics thread.
    void Disconnect();

    // Hands the line to Emit, with "<module>.<feature>" as its feature; dropped while no emitter is
    // bound. Any thread, concurrently.
    void Log(DWORD level, DWORD processId, DWORD threadId, const char16_t* timestamp, const char16_t* feature,
             const char16_t* text) override;
    // Registers the feature with the configuration and sets its cell to the configured level (0 when
    // unconfigured or when the configuration cannot be read). Any thread.
    LevelCell* GetLevelCell(std::u16string feature) override;

    // Binds the emitter again when its path changed and copies the level of every configured feature
    // into the feature-level registry. A failing read ends the reload there. Diagnostics thread.
    void ReadConfiguration();
    // The change handler: ReadConfiguration with every failure swallowed. Always 0.
    long OnConfigChanged();

  private:
    // What one connection uses; replaced whole, never changed.
    struct Connection {
        std::u16string application;
        std::u16string module;
        std::u16string featurePrefix;  // module + "."
        std::shared_ptr<const CDiagConfigStore> config;
        std::shared_ptr<CEmitterLibrary> emitter;
    };
    std::shared_ptr<const Connection> current() const;
    void replace(std::shared_ptr<const Connection> next);
    // Called with m_sinkLock held.
    void bindEmitter(const Connection& connection, const std::u16string& path) PLAT_REQUIRES(m_sinkLock);

    mutable plat::Mutex m_connectionLock;
    std::shared_ptr<const Connection> m_pConnection PLAT_GUARDED_BY(m_connectionLock);  // null: disconnected
    plat::Mutex m_sinkLock;  // emitter binding, reloads, level registration
    std::u16string m_strEmitterPath PLAT_GUARDED_BY(m_sinkLock);  // the bound emitter's path
};
