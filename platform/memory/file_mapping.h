#pragma once
#include <cstddef>
#include <thread>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_types.h"

// Named shared memory: file mappings and their views.
//
// A mapping is a sealed memory file: its size is fixed at creation and can neither shrink nor grow, so a view
// never faults because another process tried to shrink or dropped the mapping (a view keeps the memory alive
// after every handle is closed). A named mapping is published in the prefix's object namespace (one namespace
// with events and semaphores: the create and open rules and error numbers of
// platform/kernel/events_semaphores.h apply) and opened by another process of the same account through one of
// its holders; other accounts are refused with 5. Every map checks the range against the mapping's size
// first. All functions: any thread.
namespace plat {

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_COPY = 0x0001;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Creates (or opens, with 183) a mapping of maximumSizeHigh:maximumSizeLow bytes backed by memory; `file`
// must be INVALID_HANDLE_VALUE and the size not 0 (else 87). An existing mapping keeps its size.
PLAT_API HANDLE CreateFileMappingW(HANDLE file, const SECURITY_ATTRIBUTES* attributes, DWORD protect,
                                   DWORD maximumSizeHigh, DWORD maximumSizeLow, const char16_t* name);

// Opens an existing mapping by name: 2 when nobody holds it, 5 for another account.
PLAT_API HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, const char16_t* name);

// Maps `bytes` (0: to the end) from the offset, which need not be aligned. Null with 5 when the range passes
// the mapping's end or the handle lacks the access, 6 for a handle that is not a mapping's.
PLAT_API void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                             std::size_t bytes);

// Unmaps a view by the address MapViewOfFile gave; FALSE with 487 for any other address. While a handle of
// the process holds the mapping, its region is kept for the next view of the same range and access, which
// then costs no page faults; the kept regions go with the last handle.
PLAT_API BOOL UnmapViewOfFile(const void* address);

// Makes every page of a writable view present before the caller fills or reads it, so that going through
// a fresh mapping does not take a page fault per page; the bytes stay as they are. A view that got back the
// region of one prefaulted before (the same range, unmapped while a handle held the mapping) has its pages
// already, and costs nothing. False with 487 for an address MapViewOfFile did not give, 5 for a read-only
// view.
PLAT_API bool prefaultView(const void* address);

// prefaultView on a thread of its own ("kdx-prefault"), so that the caller goes on with its work while the
// pages are made present; the view's memory stays mapped until that thread ends. Empty (nothing started)
// where prefaultView would fail at once. Going, the prefault waits for its thread: an owner keeps it no
// longer than the view. Movable; not to be shared between threads.
class PLAT_API BackgroundPrefault final {
  public:
    BackgroundPrefault() = default;
    explicit BackgroundPrefault(const void* address);
    BackgroundPrefault(BackgroundPrefault&&) noexcept = default;
    BackgroundPrefault& operator=(BackgroundPrefault&&) noexcept;
    ~BackgroundPrefault();

    bool running() const { return worker_.joinable(); }
    // Waits until the pages are present (or the prefault gave up); at once when nothing runs.
    void wait();

  private:
    std::thread worker_;
    int startedBy_ = 0;  // the process that started it: a child made by fork has no such thread
};

// The mapping's size in bytes; false with 6 for a handle that is not a mapping's.
PLAT_API bool fileMappingSize(HANDLE mapping, ULONGLONG& size);

}  // namespace plat
