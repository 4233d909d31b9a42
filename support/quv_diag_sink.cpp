#include "support/quv_diag_sink.h"

#include <cstdio>
#include <set>
#include "platform/base/format.h"
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "support/feature_levels.h"

namespace {

// A refused emitter path is reported once per module, however often the driver starts diagnostics
// again with the same configuration.
void ReportRefusedEmitter(const std::u16string& path) {
    static struct {
        plat::Mutex lock;
        std::set<std::u16string> paths PLAT_GUARDED_BY(lock);
    } reported;
    {
        plat::MutexLock guard(reported.lock);
        if (!reported.paths.insert(path).second) return;
    }
    const std::string line = plat::toUtf8(plat::FormatWC(
        u"Diagnostics: the emitter %s is not loaded because it is outside %s\n", path, MakerLibraryFolder()));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

_QuvDiagSink::~_QuvDiagSink() {
    Disconnect();
}

std::shared_ptr<const _QuvDiagSink::Connection> _QuvDiagSink::current() const {
    plat::MutexLock guard(m_connectionLock);
    return m_pConnection;
}

void _QuvDiagSink::replace(std::shared_ptr<const Connection> next) {
    std::shared_ptr<const Connection> previous;
    {
        plat::MutexLock guard(m_connectionLock);
        previous = std::exchange(m_pConnection, std::move(next));
    }
    // `previous` goes here, outside the lock; a call still running with it keeps it until it returns.
}

bool _QuvDiagSink::Connect(const std::u16string& application, const std::u16string& module) {
    Disconnect();
    if (!IsDiagKeyName(module)) return false;
    std::shared_ptr<const CDiagConfigStore> config = CDiagConfigStore::Open(application);
    if (!config) return false;
    auto connection = std::make_shared<Connection>();
    connection->application = application;
    connection->module = module;
    connection->featurePrefix = module + u".";
    connection->config = std::move(config);
    {
        plat::MutexLock guard(m_sinkLock);
        replace(std::move(connection));
    }
    return true;
}

void _QuvDiagSink::Disconnect() {
    plat::MutexLock guard(m_sinkLock);
    const std::shared_ptr<const Connection> connection = current();
    if (!connection) return;
    if (connection->emitter) connection->emitter->KeepLoaded();
    replace(nullptr);
    m_strEmitterPath.clear();
}

void _QuvDiagSink::Log(DWORD level, DWORD processId, DWORD threadId, const char16_t* timestamp,
                       const char16_t* feature, const char16_t* text) {
    try {
        const std::shared_ptr<const Connection> connection = current();
        if (!connection || !connection->emitter) return;
        const std::u16string name = connection->featurePrefix + (feature ? feature : u"");
        connection->emitter->Emit(connection->application.c_str(), level, processId, threadId,
                                  timestamp ? timestamp : u"", name.c_str(), text ? text : u"");
    } catch (...) {
        // A line that cannot be built is dropped; the caller goes on.
    }
}

LevelCell* _QuvDiagSink::GetLevelCell(std::u16string feature) {
    // Under the sink lock, so a reload that runs at the same time cannot be overwritten by the level
    // read here before it.
    plat::MutexLock guard(m_sinkLock);
    DWORD level = 0;
    if (const std::shared_ptr<const Connection> connection = current())
        if (connection->config->RegisterFeature(connection->module, feature, level) != 0) level = 0;
    SetFeatureLevel(feature, level);
    return FindOrAddFeatureLevel(std::move(feature));
}

void _QuvDiagSink::bindEmitter(const Connection& connection, const std::u16string& path) {
    std::shared_ptr<CEmitterLibrary> emitter;
    EmitterLoad result = EmitterLoad::NotLoadable;
    if (!path.empty()) emitter = CEmitterLibrary::Load(path, result);
    if (result == EmitterLoad::Refused) ReportRefusedEmitter(path);
    // A failed load forgets the old path too, so going back to it later loads it again.
    m_strEmitterPath = emitter ? path : std::u16string();
    auto next = std::make_shared<Connection>(connection);
    next->emitter = std::move(emitter);
    // The new emitter is bound before the old one is let go: no line falls between them, and the old
    // library is unloaded once the last Emit through it has returned.
    replace(std::move(next));
}

void _QuvDiagSink::ReadConfiguration() {
    plat::MutexLock guard(m_sinkLock);
    const std::shared_ptr<const Connection> connection = current();
    if (!connection) return;
    std::u16string path;
    if (connection->config->GetEmitterPath(path) != 0) return;
    if (path != m_strEmitterPath) bindEmitter(*connection, path);

    std::vector<DiagFeatureLevel> features;
    if (connection->config->GetFeatures(connection->module, features) != 0) return;
    for (const DiagFeatureLevel& entry : features)
        SetFeatureLevel(entry.feature, entry.level);
}

long _QuvDiagSink::OnConfigChanged() {
    try {
        ReadConfiguration();
    } catch (...) {
    }
    return 0;
}
