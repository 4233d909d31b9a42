#pragma once
#include <array>
#include <atomic>
#include <string>
#include "platform/base/mutex.h"
#include "support/log_interface.h"

// The block of fifteen logging operations that every logging class carries, named after the class by its
// feature literal. The rule everywhere: test the level bit and that GetLogObject() returns a logger,
// then log; the formatting operations and _LogLargeFile do not test the bits themselves.
class LoggingMixin {
  public:
    // `featureLiteral` names the class ("MSXML6StoreSTL"); it must outlive the object (a literal).
    explicit LoggingMixin(const char16_t* featureLiteral);
    LoggingMixin(const LoggingMixin& other);
    LoggingMixin& operator=(const LoggingMixin&) { return *this; }  // logging state is per object
    virtual ~LoggingMixin();

    // 1. Points the object at another holder; the next GetLogObject binds again.
    virtual void SetLogObject2(CLogInterfacePtr* holder);
    // 2-7. Format and send a line at error, warning or information level, under the feature name or the
    // data feature name. Any thread.
    virtual void _LogFmtError(const char16_t* format, FormatArgs args);
    virtual void _LogFmtWarn(const char16_t* format, FormatArgs args);
    virtual void _LogFmtInfo(const char16_t* format, FormatArgs args);
    virtual void _LogDataFmtError(const char16_t* format, FormatArgs args);
    virtual void _LogDataFmtWarn(const char16_t* format, FormatArgs args);
    virtual void _LogDataFmtInfo(const char16_t* format, FormatArgs args);
    // 8-9. The level words; _getFeatureFlag binds first when a logger is there, _getDataFlag never binds.
    virtual DWORD _getFeatureFlag();
    virtual DWORD _getDataFlag();
    // 10. Binds on first use with a logger present; the holder's logger, or null.
    virtual CLogInterface* GetLogObject();
    // 11-12. Empty until bound.
    virtual const std::u16string& GetFeatureName();
    virtual const std::u16string& GetDataFeatureName();
    // 13-15. Dump a large text into its own file and log the file's path under the data feature.
    virtual void _LogLargeFile(const char16_t* name, const char16_t* content, const char16_t* extension,
                               LogEntryClass cls);
    virtual void _LogDataFile(const char16_t* name, const char16_t* content, LogEntryClass cls);
    virtual void _LogDataFileXML(const char16_t* name, const char16_t* content, LogEntryClass cls);

    // The formatting operations with their arguments written out: _LogFmtError(u"x=%d", x).
    template <class... A>
    void _LogFmtError(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogFmtError(format, FormatArgs(list));
    }
    template <class... A>
    void _LogFmtWarn(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogFmtWarn(format, FormatArgs(list));
    }
    template <class... A>
    void _LogFmtInfo(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogFmtInfo(format, FormatArgs(list));
    }
    template <class... A>
    void _LogDataFmtError(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogDataFmtError(format, FormatArgs(list));
    }
    template <class... A>
    void _LogDataFmtWarn(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogDataFmtWarn(format, FormatArgs(list));
    }
    template <class... A>
    void _LogDataFmtInfo(const char16_t* format, const A&... args) {
        const auto list = pack(args...);
        _LogDataFmtInfo(format, FormatArgs(list));
    }

    // The rule every caller follows, in one place: if the level bit is set and a logger exists, log.
    template <class... A>
    void LogError(const char16_t* format, const A&... args) {
        if ((_getFeatureFlag() & LOG_ERROR) && GetLogObject()) _LogFmtError(format, args...);
    }
    template <class... A>
    void LogWarn(const char16_t* format, const A&... args) {
        if ((_getFeatureFlag() & LOG_WARNING) && GetLogObject()) _LogFmtWarn(format, args...);
    }
    template <class... A>
    void LogInfo(const char16_t* format, const A&... args) {
        if ((_getFeatureFlag() & LOG_INFORMATION) && GetLogObject()) _LogFmtInfo(format, args...);
    }
    template <class... A>
    void LogDataInfo(const char16_t* format, const A&... args) {
        if (DataInfoOn()) _LogDataFmtInfo(format, args...);
    }
    // Whether a data line would be written: a dump's text is made only then.
    bool DataInfoOn() { return GetLogObject() && (_getDataFlag() & LOG_INFORMATION); }

    // The cells a trace reads: the bound cell, or the default flags while unbound.
    const LevelCell* levelCell() const;
    const LevelCell* dataLevelCell() const;

  private:
    template <class... A>
    static std::array<plat::FormatArg, sizeof...(A)> pack(const A&... a) {
        return {plat::FormatArg(a)...};
    }
    void bind(CLogInterfacePtr* holder, CLogInterface* logger);
    void logFormatted(DWORD level, bool data, const char16_t* format, FormatArgs args,
                      const char16_t* failureText);

    const char16_t* m_pszFeatureLiteral;
    std::atomic<CLogInterfacePtr*> m_pHolder;
    LevelCell m_dwDefaultFlags{0};
    std::atomic<LevelCell*> m_pLevelCell{nullptr};
    std::atomic<LevelCell*> m_pDataLevelCell{nullptr};
    std::u16string m_strFeatureName;      // written once, before m_bBound is first set
    std::u16string m_strDataFeatureName;  // likewise
    std::u16string m_strDumpPrefix PLAT_GUARDED_BY(m_bindLock);
    std::atomic<int> m_nDumpCounter{0};
    bool m_bDumpFolder PLAT_GUARDED_BY(m_bindLock) = false;
    std::atomic<bool> m_bBound{false};
    plat::Mutex m_bindLock;  // makes a first binding on two threads at once safe
};

// Sets a logging object's holder pointer to null, as destructors and failed constructors do.
void ClearLogObject(std::atomic<CLogInterfacePtr*>* holder);
