/*
 * Opens or creates named events and semaphores under one shared security setting. When creation
 * fails with access denied, each function opens the existing object instead, which is how an
 * object made by another account is reached. The open-first functions create only when the open
 * failed because the name is missing. Any other open error returns the empty handle at once.
 */
#include "lld/core/named_objects.h"

#include "platform/base/last_error.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "support/suite_types.h"

namespace {

const plat::ObjectSecurity kShared = plat::ObjectSecurity::othersMayWaitAndModify();

plat::SECURITY_ATTRIBUTES SharedAttributes() {
    // The handles are inheritable. The descriptor points at a namespace-scope object, so it stays
    // valid after this struct is returned.
    return plat::SECURITY_ATTRIBUTES{.lpSecurityDescriptor = &kShared, .bInheritHandle = TRUE};
}

bool Missing(DWORD error) {
    return error == plat::ERROR_FILE_NOT_FOUND || error == plat::ERROR_PATH_NOT_FOUND;
}

}  // namespace

plat::UniqueHandle CreateTokenEvent(const std::u16string& name) {
    const auto attributes = SharedAttributes();
    // Creates first. On access denied it reopens with only synchronise and modify-state rights, so
    // a token made by another account can still be waited on and set.
    plat::UniqueHandle event(plat::CreateEventExW(&attributes, name.c_str(),
                                                  plat::CREATE_EVENT_INITIAL_SET | plat::CREATE_KERNEL_TOKEN,
                                                  plat::EVENT_ALL_ACCESS));
    if (!event && plat::GetLastError() == plat::ERROR_ACCESS_DENIED)
        event.reset(plat::OpenEventW(plat::SYNCHRONIZE | plat::EVENT_MODIFY_STATE, FALSE, name.c_str()));
    return event;
}

plat::UniqueHandle OpenOrCreateEvent(const std::u16string& name) {
    plat::UniqueHandle event(plat::OpenEventW(plat::EVENT_ALL_ACCESS, FALSE, name.c_str()));
    // Returns the opened handle, or the empty handle when the open failed for any reason other
    // than a missing name.
    if (event || !Missing(plat::GetLastError())) return event;
    const auto attributes = SharedAttributes();
    event.reset(plat::CreateEventExW(&attributes, name.c_str(), 0, plat::EVENT_ALL_ACCESS));
    if (!event && plat::GetLastError() == plat::ERROR_ACCESS_DENIED)
        event.reset(plat::OpenEventW(plat::EVENT_ALL_ACCESS, FALSE, name.c_str()));
    return event;
}

plat::UniqueHandle OpenOrCreateTokenSemaphore(const std::u16string& name) {
    plat::UniqueHandle semaphore(plat::OpenSemaphoreW(plat::SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
    if (semaphore || !Missing(plat::GetLastError())) return semaphore;
    const auto attributes = SharedAttributes();
    // Initial and maximum count are both 1, so only one holder can have the token at a time.
    semaphore.reset(plat::CreateSemaphoreExW(&attributes, 1, 1, name.c_str(), plat::CREATE_KERNEL_TOKEN,
                                             plat::SEMAPHORE_ALL_ACCESS));
    if (!semaphore && plat::GetLastError() == plat::ERROR_ACCESS_DENIED)
        semaphore.reset(plat::OpenSemaphoreW(plat::SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
    return semaphore;
}
