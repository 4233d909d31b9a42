/*
 * Implements the critical-section calls by constructing a std::recursive_mutex in place inside the
 * section's byte storage. Every call reinterprets that storage as the mutex, so
 * InitializeCriticalSection must come before any other call and DeleteCriticalSection after the
 * last one.
 */
#include "platform/kernel/critical_section.h"

#include <mutex>
#include <new>

namespace plat {
namespace {

// These checks ensure the mutex fits in the 64 bytes and their alignment at compile time.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::storage));
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION));

std::recursive_mutex& mutexOf(CRITICAL_SECTION* section) {
    // The mutex was made by placement new in a byte array, so launder is needed to reach it
    // through a pointer to that array.
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->storage));
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    new (section->storage) std::recursive_mutex;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    mutexOf(section).lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return mutexOf(section).try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    mutexOf(section).unlock();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    using Mutex = std::recursive_mutex;
    // Only the destructor runs; the storage belongs to the caller.
    mutexOf(section).~Mutex();
}

}  // namespace plat
