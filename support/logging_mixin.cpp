/*
 * Gives a logging object lazy binding to the module's logger. GetLogObject reads the logger from
 * the holder each time. The first time it finds one, bind fixes the feature names, fetches both
 * level cells from the logger and prepares the dump-file prefix under m_bindLock. Level queries
 * read those cells, or the default flags before binding. The _LogFmt* methods format a line, fetch
 * the logger and send it with a timestamp, process id and thread id; failures other than running
 * out of memory go to debug output. _LogLargeFile writes text to a numbered file and logs its path
 * under the data feature.
 */
#include "support/logging_mixin.h"

#include <chrono>
#include <ctime>
#include <new>
#include "platform/base/debug_output.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "support/folders.h"

LoggingMixin::LoggingMixin(const char16_t* featureLiteral)
    : m_pszFeatureLiteral(featureLiteral), m_pHolder(GetLogObjectHolder()) {}

// A copy takes only the feature literal: it starts unbound on the global holder and binds on its
// own.
LoggingMixin::LoggingMixin(const LoggingMixin& other) : LoggingMixin(other.m_pszFeatureLiteral) {}

LoggingMixin::~LoggingMixin() {
    // Nulls this object's holder pointer, so later reads through it find no logger.
    ClearLogObject(&m_pHolder);
}

void ClearLogObject(std::atomic<CLogInterfacePtr*>* holder) {
    if (holder) holder->store(nullptr, std::memory_order_release);
}

void LoggingMixin::SetLogObject2(CLogInterfacePtr* holder) {
    // The new holder is stored first and the bound flag cleared after it, so the next GetLogObject
    // rebinds using the new holder's logger.
    m_pHolder.store(holder, std::memory_order_release);
    m_bBound.store(false, std::memory_order_release);
}

CLogInterface* LoggingMixin::GetLogObject() {
    CLogInterfacePtr* holder = m_pHolder.load(std::memory_order_acquire);
    CLogInterface* logger = holder ? holder->m_pLogger.load(std::memory_order_acquire) : nullptr;
    // The holder's logger is read on every call, so withdrawing it makes this return null at once.
    // Binding happens only once a logger is present.
    if (logger && !m_bBound.load(std::memory_order_acquire)) bind(holder, logger);
    return logger;
}

void LoggingMixin::bind(CLogInterfacePtr* /*holder*/, CLogInterface* logger) {
    plat::MutexLock guard(m_bindLock);
    // Checked again under the lock: when two threads both saw the object unbound, only the first
    // one binds.
    if (m_bBound.load(std::memory_order_relaxed)) return;
    // The names are written only once: a later binding (after SetLogObject2) finds them set, so threads
    // that read them without the lock never see them change.
    if (m_strFeatureName.empty()) {
        m_strFeatureName = m_pszFeatureLiteral;
        m_strDataFeatureName = m_strFeatureName + u".Data";
    }
    // Cells are fetched from the logger; registry entries are never removed, so keeping the
    // pointers is valid.
    m_pLevelCell.store(logger->GetLevelCell(m_strFeatureName), std::memory_order_release);
    m_pDataLevelCell.store(logger->GetLevelCell(m_strDataFeatureName), std::memory_order_release);

    std::u16string folder;
    // With create false the disk is not touched; only the prefix text is built. The folder plus
    // the UTC time as "YYYY-MM-DD HH.MM.SS" names this object's dump files.
    if (CommonAppDataPath(u"Brantomel", u"Diagnostics\\LOGDATA", folder, false, true)) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        m_strDumpPrefix = plat::FormatW(u"%s\\%04d-%02d-%02d %02d.%02d.%02d", folder, utc.tm_year + 1900,
                                        utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        m_bDumpFolder = true;
    }
    // Set last, with release, so a thread that sees true also sees the names, cells and prefix.
    m_bBound.store(true, std::memory_order_release);
}

DWORD LoggingMixin::_getFeatureFlag() {
    // Once bound, the cell's value is returned even when it is 0.
    if (const LevelCell* cell = m_pLevelCell.load(std::memory_order_acquire))
        return cell->load(std::memory_order_relaxed);
    CLogInterfacePtr* holder = m_pHolder.load(std::memory_order_acquire);
    // Not yet bound but a logger is present: bind now and read the new cell. A level of 0 then
    // falls back to the default flags.
    if (holder && holder->m_pLogger.load(std::memory_order_acquire)) {
        GetLogObject();
        const LevelCell* cell = m_pLevelCell.load(std::memory_order_acquire);
        if (DWORD level = cell ? cell->load(std::memory_order_relaxed) : 0) return level;
    }
    return m_dwDefaultFlags.load(std::memory_order_relaxed);
}

DWORD LoggingMixin::_getDataFlag() {
    // Unlike _getFeatureFlag, this never triggers binding.
    if (const LevelCell* cell = m_pDataLevelCell.load(std::memory_order_acquire))
        return cell->load(std::memory_order_relaxed);
    return m_dwDefaultFlags.load(std::memory_order_relaxed);
}

const LevelCell* LoggingMixin::levelCell() const {
    const LevelCell* cell = m_pLevelCell.load(std::memory_order_acquire);
    // Before binding this points at the object's own default word, so a CFuncTrace always receives
    // a non-null cell that lives as long as the mixin.
    return cell ? cell : &m_dwDefaultFlags;
}

const LevelCell* LoggingMixin::dataLevelCell() const {
    const LevelCell* cell = m_pDataLevelCell.load(std::memory_order_acquire);
    return cell ? cell : &m_dwDefaultFlags;
}

// Both names stay empty until the first bind.
const std::u16string& LoggingMixin::GetFeatureName() {
    return m_strFeatureName;
}
const std::u16string& LoggingMixin::GetDataFeatureName() {
    return m_strDataFeatureName;
}

void LoggingMixin::logFormatted(DWORD level, bool data, const char16_t* format, FormatArgs args,
                                const char16_t* failureText) {
    try {
        std::u16string text;
        try {
            text = plat::formatWide(plat::FormatLocale::Current, format ? format : u"", args);
        } catch (const std::bad_alloc&) {
            // Out of memory while formatting drops the line silently; other failures reach the
            // outer handler.
            return;  // no room for the line: it is dropped
        }
        // The text is formatted before the logger check, so with no logger the work is done and
        // then discarded.
        CLogInterface* logger = GetLogObject();
        if (!logger) return;
        const std::u16string timestamp = CLogInterface::GetTimestamp(logger);
        const std::u16string& feature = data ? m_strDataFeatureName : m_strFeatureName;
        logger->Log(level, plat::GetCurrentProcessId(), plat::GetCurrentThreadId(), timestamp.c_str(),
                    feature.c_str(), text.c_str());
    } catch (...) {
        // Any other failure writes the caller's fixed text to debug output instead.
        plat::OutputDebugStringW(failureText);
    }
}

void LoggingMixin::_LogFmtError(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_ERROR, false, format, args, u"Unhandled exception in _LogFmtError\n");
}
void LoggingMixin::_LogFmtWarn(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_WARNING, false, format, args, u"Unhandled exception in _LogFmtWarn\n");
}
void LoggingMixin::_LogFmtInfo(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_INFORMATION, false, format, args, u"Unhandled exception in _LogFmtInfo\n");
}
void LoggingMixin::_LogDataFmtError(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_ERROR, true, format, args, u"Unhandled exception in _LogDataFmtError\n");
}
void LoggingMixin::_LogDataFmtWarn(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_WARNING, true, format, args, u"Unhandled exception in _LogDataFmtWarn\n");
}
void LoggingMixin::_LogDataFmtInfo(const char16_t* format, FormatArgs args) {
    logFormatted(LOG_INFORMATION, true, format, args, u"Unhandled exception in _LogDataFmtInfo\n");
}

void LoggingMixin::_LogLargeFile(const char16_t* name, const char16_t* content, const char16_t* extension,
                                 LogEntryClass cls) {
    // Any null argument does nothing.
    if (!name || !content || !extension) return;
    std::u16string prefix;
    {
        // The prefix is copied under the lock because bind writes it.
        plat::MutexLock guard(m_bindLock);
        if (!m_bDumpFolder) return;
        prefix = m_strDumpPrefix;
    }
    std::u16string path;
    if (*content) {
        // Numbers the dumps of this object: the fourth dump of feature F named N reads prefix +
        // "-0003-F-N.txt".
        const int number = m_nDumpCounter.fetch_add(1, std::memory_order_relaxed);
        path = plat::FormatW(u"%s-%04d-%s-%s.%s", prefix, number, m_strFeatureName, name, extension);
        // The folder is not created here; a missing folder or a file that cannot be opened skips the
        // write, and the path is still logged.
        plat::writeFile(path, plat::toUtf8(content), plat::WriteMode::Replace);
    } else if ((_getFeatureFlag() & LOG_INFORMATION) && GetLogObject()) {
        _LogFmtInfo(u"<NULLSTRING>");
    }
    if (!GetLogObject()) return;
    // Any class other than the three logs no path line.
    switch (cls) {
        case LOG_ERROR:
            _LogDataFmtError(u"LARGE FILE %s", path);
            break;
        case LOG_WARNING:
            _LogDataFmtWarn(u"LARGE FILE %s", path);
            break;
        case LOG_INFORMATION:
            _LogDataFmtInfo(u"LARGE FILE %s", path);
            break;
        default:
            break;
    }
}

void LoggingMixin::_LogDataFile(const char16_t* name, const char16_t* content, LogEntryClass cls) {
    _LogLargeFile(name, content, u"txt", cls);
}

void LoggingMixin::_LogDataFileXML(const char16_t* name, const char16_t* content, LogEntryClass cls) {
    _LogLargeFile(name, content, u"xml", cls);
}
