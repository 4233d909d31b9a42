#pragma once
#include <atomic>
#include <span>
#include <string>
#include "platform/base/format.h"
#include "support/suite_types.h"

// The abstract logger and the module-wide holder through which every logging object reaches it.

// A feature's level word: any combination of the LogEntryClass bits; 0 logs nothing. Read and written
// whole and atomically, so a reader on another thread sees the old or the new level, never a mix.
using LevelCell = std::atomic<DWORD>;

enum LogEntryClass : DWORD {
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_INFORMATION = 4,  // also switches tracing on
};

using FormatArgs = std::span<const plat::FormatArg>;

class CLogInterface {
  public:
    CLogInterface() = default;
    CLogInterface(const CLogInterface&) = delete;
    CLogInterface& operator=(const CLogInterface&) = delete;
    virtual ~CLogInterface() = default;

    // Takes one line. Called from any thread of the process, concurrently.
    virtual void Log(DWORD level, DWORD processId, DWORD threadId, const char16_t* timestamp,
                     const char16_t* feature, const char16_t* text) = 0;

    // The feature's cell in the module's feature-level registry, created with level 0 when new.
    virtual LevelCell* GetLevelCell(std::u16string feature);

    // printf-style formatting in the current locale; empty when memory runs out. The logger is not used.
    static std::u16string FormatV(CLogInterface* logger, const char16_t* format, FormatArgs args);
    template <class... Args>
    static std::u16string Format(CLogInterface* logger, const char16_t* format, const Args&... args) {
        const std::array<plat::FormatArg, sizeof...(Args)> list{plat::FormatArg(args)...};
        return FormatV(logger, format, list);
    }

    // Local time as "2026-03-01 15:05:09:042", from one reading of the clock. The logger is not used.
    static std::u16string GetTimestamp(CLogInterface* logger);
};

// The module's logger slot: one pointer, null while nothing is logged. Publishing or withdrawing the
// logger here takes effect for every logging object of the module at once.
struct CLogInterfacePtr {
    std::atomic<CLogInterface*> m_pLogger{nullptr};
};
static_assert(sizeof(CLogInterfacePtr) == sizeof(void*), "hosts fill the holder as one pointer");

// The module's global holder.
CLogInterfacePtr* GetLogObjectHolder();
