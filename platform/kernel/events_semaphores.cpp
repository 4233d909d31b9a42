/*
 * Implements the event and semaphore calls on top of SyncObject. The create calls check flags and
 * counts and pack them into a SyncObject::Init. createSync then makes an unnamed object, or
 * creates or opens a named one, and publish puts it in the handle table and sets the last error.
 * The open calls share openSync with Disposition::OpenExisting. Every state change goes through
 * forChange, which checks the object's kind and the handle's EVENT_MODIFY_STATE access before set,
 * reset or release.
 */
#include "platform/kernel/events_semaphores.h"

#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/kernel_object.h"
#include "platform/kernel/sync_object.h"

namespace plat {
namespace {

using detail::Disposition;
using detail::ObjectKind;
using detail::SyncObject;

DWORD othersAccessOf(const SECURITY_ATTRIBUTES* attributes) {
    // Only the security descriptor's othersAccess is used; a null attributes or null descriptor
    // gives 0.
    return attributes && attributes->lpSecurityDescriptor ? attributes->lpSecurityDescriptor->othersAccess
                                                          : 0;
}

// It returns null, so callers can write `return fail(...)` in one step.
HANDLE fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

HANDLE publish(std::shared_ptr<SyncObject> object, DWORD access, DWORD lastError) {
    // A null handle from insertHandle is reported as ERROR_NOT_ENOUGH_MEMORY.
    HANDLE handle = detail::insertHandle(std::move(object), access);
    if (!handle) return fail(ERROR_NOT_ENOUGH_MEMORY);
    // The last error is set on success too, to ERROR_SUCCESS or ERROR_ALREADY_EXISTS, so a caller
    // can tell whether a named object was already there.
    SetLastError(lastError);
    return handle;
}

HANDLE createSync(const SyncObject::Init& init, const char16_t* name, DWORD desiredAccess) {
    const DWORD access = detail::resolveAccess(desiredAccess, EVENT_ALL_ACCESS);
    // A null or empty name gives an unnamed object, which no open call can find.
    if (!name || !*name) {
        try {
            return publish(SyncObject::makeUnnamed(init), access, ERROR_SUCCESS);
        } catch (const std::bad_alloc&) {
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    std::shared_ptr<SyncObject> object;
    bool existed = false;
    try {
        // CreateOrOpen sets `existed` when an object with this name was already there; any error
        // code from openNamed becomes the last error.
        if (DWORD err = SyncObject::openNamed(name, Disposition::CreateOrOpen, access, init, object, existed))
            return fail(err);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return publish(std::move(object), access, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

HANDLE openSync(ObjectKind kind, DWORD desiredAccess, const char16_t* name) {
    // Opening needs a name; null or empty fails with ERROR_INVALID_PARAMETER.
    if (!name || !*name) return fail(ERROR_INVALID_PARAMETER);
    const DWORD access = detail::resolveAccess(desiredAccess, EVENT_ALL_ACCESS);
    std::shared_ptr<SyncObject> object;
    bool existed = false;
    const SyncObject::Init init{kind, 0, 0, 0, 0};
    try {
        if (DWORD err = SyncObject::openNamed(name, Disposition::OpenExisting, access, init, object, existed))
            return fail(err);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return publish(std::move(object), access, ERROR_SUCCESS);
}

// The object behind a handle for a state change: its kind must match and the handle must carry modify access.
std::shared_ptr<SyncObject> forChange(HANDLE handle, ObjectKind kind) {
    DWORD access = 0;
    auto object = detail::lookupHandleAs<SyncObject>(handle, &access);
    // A handle to another kind, such as a semaphore passed to SetEvent, fails exactly like an
    // unknown handle, with ERROR_INVALID_HANDLE.
    if (!object || object->kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Semaphores are also checked against the EVENT_MODIFY_STATE bit.
    if (!(access & EVENT_MODIFY_STATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

HANDLE createSemaphore(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                       const char16_t* name, DWORD flags, DWORD desiredAccess) {
    // For example, an initial count of 3 with a maximum of 2 is refused, as is a maximum of 0 or
    // any flag other than CREATE_KERNEL_TOKEN.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount ||
        (flags & ~CREATE_KERNEL_TOKEN))
        return fail(ERROR_INVALID_PARAMETER);
    // The checks above make both counts non-negative, so the casts to uint32 keep their values.
    const SyncObject::Init init{ObjectKind::Semaphore, (flags & CREATE_KERNEL_TOKEN) ? detail::kToken : 0u,
                                static_cast<std::uint32_t>(initialCount),
                                static_cast<std::uint32_t>(maximumCount), othersAccessOf(attributes)};
    return createSync(init, name, desiredAccess);
}

}  // namespace

HANDLE CreateEventW(const SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState,
                    const char16_t* name) {
    // For example, manualReset TRUE with initialState FALSE gives CREATE_EVENT_MANUAL_RESET alone.
    return CreateEventExW(
        attributes, name,
        (manualReset ? CREATE_EVENT_MANUAL_RESET : 0) | (initialState ? CREATE_EVENT_INITIAL_SET : 0),
        EVENT_ALL_ACCESS);
}

HANDLE CreateEventExW(const SECURITY_ATTRIBUTES* attributes, const char16_t* name, DWORD flags,
                      DWORD desiredAccess) {
    const DWORD known = CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET | CREATE_KERNEL_TOKEN;
    const bool manual = (flags & CREATE_EVENT_MANUAL_RESET) != 0;
    // A token is allowed only on an auto-reset event; unknown bits, or manual reset combined with
    // the token flag, fail with ERROR_INVALID_PARAMETER.
    if ((flags & ~known) || (manual && (flags & CREATE_KERNEL_TOKEN))) return fail(ERROR_INVALID_PARAMETER);
    const std::uint32_t objectFlags =
        (manual ? detail::kManualReset : 0u) | ((flags & CREATE_KERNEL_TOKEN) ? detail::kToken : 0u);
    // An event is stored with a count of 0 or 1 and a maximum of 1.
    const SyncObject::Init init{ObjectKind::Event, objectFlags, (flags & CREATE_EVENT_INITIAL_SET) ? 1u : 0u,
                                1, othersAccessOf(attributes)};
    return createSync(init, name, desiredAccess);
}

// The inherit flag is ignored.
HANDLE OpenEventW(DWORD desiredAccess, BOOL, const char16_t* name) {
    return openSync(ObjectKind::Event, desiredAccess, name);
}

BOOL SetEvent(HANDLE event) {
    auto object = forChange(event, ObjectKind::Event);
    if (!object) return FALSE;
    object->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = forChange(event, ObjectKind::Event);
    if (!object) return FALSE;
    object->reset();
    return TRUE;
}

HANDLE CreateSemaphoreW(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                        const char16_t* name) {
    return createSemaphore(attributes, initialCount, maximumCount, name, 0, SEMAPHORE_ALL_ACCESS);
}

HANDLE CreateSemaphoreExW(const SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount,
                          const char16_t* name, DWORD flags, DWORD desiredAccess) {
    return createSemaphore(attributes, initialCount, maximumCount, name, flags, desiredAccess);
}

HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL, const char16_t* name) {
    return openSync(ObjectKind::Semaphore, desiredAccess, name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto object = forChange(semaphore, ObjectKind::Semaphore);
    if (!object) return FALSE;
    // The count is checked after the handle, so a bad handle with a count of 0 reports
    // ERROR_INVALID_HANDLE.
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::uint32_t previous = 0;
    // When release returns an error, it becomes the last error and *previousCount is not written.
    if (DWORD err = object->release(static_cast<std::uint32_t>(releaseCount), previous)) {
        SetLastError(err);
        return FALSE;
    }
    if (previousCount) *previousCount = static_cast<LONG>(previous);
    return TRUE;
}

// Works for any object in the handle table; the uid holds a valid value only when this returns
// true.
bool kernelObjectCreator(HANDLE handle, std::uint32_t& uid) {
    const detail::ObjectPtr object = detail::lookupHandle(handle);
    if (!object || !object->creatorUid(uid)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

}  // namespace plat
