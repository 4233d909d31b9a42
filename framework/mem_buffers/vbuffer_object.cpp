/*
 * Wraps one named shared-memory file mapping, either opened by name or created under a freshly
 * published name, and hands out views of it. Each view made by Map is recorded in views_ until
 * Unmap removes it, and the destructor unmaps whatever is left. A mapping must be set by Open or
 * Create before Map, GetSize or GetName work, and once a mapping is set both answer E_UNEXPECTED.
 */
#include "framework/mem_buffers/vbuffer_object.h"

#include <algorithm>
#include <atomic>
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/memory/file_mapping.h"

namespace membuffers {

namespace {

// The counter of published names. It starts again when the module is loaded again, and another process
// may reuse a dead creator's pid, so Create steps past a name that exists.
std::atomic<std::uint64_t> g_nameCounter{0};

// A call that failed without setting an error code still answers a failure, E_FAIL, rather than
// the S_OK that HRESULT_FROM_WIN32(0) gives.
plat::HRESULT lastErrorResult() {
    const plat::DWORD error = plat::GetLastError();
    return error ? plat::HRESULT_FROM_WIN32(error) : plat::E_FAIL;
}

std::u16string decimal(std::uint64_t value) {
    return plat::toUtf16(std::to_string(value));
}

}  // namespace

VBuffer::~VBuffer() {
    plat::MutexLock lock(mutex_);
    for (void* view : views_)
        plat::UnmapViewOfFile(view);
}

plat::HRESULT VBuffer::GetName(plat::BSTR* name) {
    if (!name) return plat::E_POINTER;
    *name = nullptr;
    plat::MutexLock lock(mutex_);
    if (!mapping_) return plat::E_UNEXPECTED;
    *name = plat::SysAllocStringLen(name_.data(), static_cast<plat::UINT>(name_.size()));
    return *name ? plat::S_OK : plat::E_OUTOFMEMORY;
}

plat::HRESULT VBuffer::Open(plat::BSTR name) {
    const std::u16string wanted(plat::bstrView(name));
    if (wanted.empty()) return plat::E_INVALIDARG;
    plat::MutexLock lock(mutex_);
    if (mapping_) return plat::E_UNEXPECTED;
    plat::UniqueHandle mapping(
        plat::OpenFileMappingW(plat::FILE_MAP_ALL_ACCESS, plat::FALSE, wanted.c_str()));
    if (!mapping) return lastErrorResult();
    mapping_ = std::move(mapping);
    name_ = wanted;
    return plat::S_OK;
}

plat::HRESULT VBuffer::Create(plat::LONG size, plat::BSTR name) {
    const std::u16string base(plat::bstrView(name));
    if (size < 1 || base.empty()) return plat::E_INVALIDARG;
    plat::MutexLock lock(mutex_);
    if (mapping_) return plat::E_UNEXPECTED;
    // Published names take the form base.pid.counter, for example RasterBlocks.1234.7, so names
    // from different processes differ by their pid.
    const std::u16string prefix = base + u"." + decimal(plat::GetCurrentProcessId()) + u".";
    for (;;) {
        const std::u16string published = prefix + decimal(++g_nameCounter);
        plat::UniqueHandle mapping(
            plat::CreateFileMappingW(plat::INVALID_HANDLE_VALUE, nullptr, plat::PAGE_READWRITE, 0,
                                     static_cast<plat::DWORD>(size), published.c_str()));
        if (!mapping) return lastErrorResult();
        // A mapping of that name already existed and was opened instead of created, so its handle
        // is dropped with this pass and the next counter value is tried.
        if (plat::GetLastError() == plat::ERROR_ALREADY_EXISTS) continue;
        mapping_ = std::move(mapping);
        name_ = published;
        return plat::S_OK;
    }
}

plat::HRESULT VBuffer::Map(plat::LONGLONG offset, plat::LONGLONG size, void** view) {
    if (!view) return plat::E_POINTER;
    *view = nullptr;
    plat::MutexLock lock(mutex_);
    if (!mapping_) return plat::E_UNEXPECTED;
    plat::ULONGLONG real = 0;
    if (!plat::fileMappingSize(mapping_.get(), real)) return lastErrorResult();
    // The range is checked against the mapping's real size, and subtracting avoids overflow when
    // offset and size are both large.
    if (offset < 0 || size < 1 || static_cast<plat::ULONGLONG>(offset) > real ||
        static_cast<plat::ULONGLONG>(size) > real - static_cast<plat::ULONGLONG>(offset))
        return plat::E_INVALIDARG;
    views_.reserve(views_.size() + 1);  // so that recording the view cannot fail once it exists
    const auto at = static_cast<plat::ULONGLONG>(offset);
    void* mapped =
        plat::MapViewOfFile(mapping_.get(), plat::FILE_MAP_WRITE, static_cast<plat::DWORD>(at >> 32),
                            static_cast<plat::DWORD>(at), static_cast<std::size_t>(size));
    if (!mapped) return lastErrorResult();
    views_.push_back(mapped);
    *view = mapped;
    return plat::S_OK;
}

plat::HRESULT VBuffer::Unmap(void* view) {
    plat::MutexLock lock(mutex_);
    const auto found = std::find(views_.begin(), views_.end(), view);
    if (!view || found == views_.end()) return plat::E_INVALIDARG;
    // The record is dropped before unmapping, so a view whose UnmapViewOfFile fails is not
    // unmapped again by the destructor.
    views_.erase(found);
    return plat::UnmapViewOfFile(view) ? plat::S_OK : lastErrorResult();
}

plat::HRESULT VBuffer::GetSize(plat::LONGLONG* size) {
    if (!size) return plat::E_POINTER;
    *size = 0;
    plat::MutexLock lock(mutex_);
    if (!mapping_) return plat::E_UNEXPECTED;
    plat::ULONGLONG real = 0;
    if (!plat::fileMappingSize(mapping_.get(), real)) return lastErrorResult();
    *size = static_cast<plat::LONGLONG>(real);
    return plat::S_OK;
}

}  // namespace membuffers
