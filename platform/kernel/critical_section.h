#pragma once
#include <cstddef>
#include "platform/base/export.h"
#include "platform/base/types.h"

// The platform's critical section: a recursive lock that lives inside its owner's object, initialised and
// deleted explicitly, as the suite's design has it (its transport lock is entered again by the thread that
// holds it).
namespace plat {

struct CRITICAL_SECTION {
    alignas(std::max_align_t) unsigned char storage[64];
};

// Any thread; each section once before use, and DeleteCriticalSection once after the last use.
PLAT_API void InitializeCriticalSection(CRITICAL_SECTION* section);
// TRUE always (the spin count is not used).
PLAT_API BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
PLAT_API void EnterCriticalSection(CRITICAL_SECTION* section);
PLAT_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
// Owner thread only: as many times as it entered.
PLAT_API void LeaveCriticalSection(CRITICAL_SECTION* section);
PLAT_API void DeleteCriticalSection(CRITICAL_SECTION* section);

// Holds a critical section for its scope.
class CriticalSectionLock final {
  public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : section_(section) {
        EnterCriticalSection(&section_);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(&section_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

}  // namespace plat
