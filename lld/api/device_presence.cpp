/*
 * Decides whether a device counts as present from its named event: the path must map to an event
 * name, the event must open, its creator must own the prefix root, and the event must be
 * signalled. Each failed step writes its reason and returns false.
 */
#include "lld/api/device_presence.h"

#include <sys/stat.h>
#include <string>
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/device_path_names.h"
#include "support/suite_types.h"

namespace {

// Matches the event's creator account against the owner of the prefix root directory; a failed
// creator lookup or stat counts as a mismatch.
bool createdByPrefixOwner(HANDLE event) {
    std::uint32_t creator = 0;
    struct stat st {};
    return plat::kernelObjectCreator(event, creator) && ::stat(plat::prefixRoot().c_str(), &st) == 0 &&
           creator == st.st_uid;
}

}  // namespace

bool IsDevicePresent(std::u16string_view devicePath, std::u16string* absence) {
    const auto absent = [&](std::u16string why) {
        if (absence) *absence = std::move(why);
        return false;
    };
    const auto name = devicePresentEventName(devicePath);
    if (!name)
        return absent(u"the device path " + std::u16string(devicePath) + u" names no device-present event");
    const plat::UniqueHandle event(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name->c_str()));
    const std::u16string what = u"the device-present event " + *name;
    if (!event)
        return absent(what + u" cannot be opened (error " +
                      plat::toUtf16(std::to_string(plat::GetLastError())) + u")");
    if (!createdByPrefixOwner(event.get())) return absent(what + u" was not made by the prefix's account");
    // A zero timeout only polls the state, so an unset event fails at once instead of blocking.
    if (plat::WaitForSingleObject(event.get(), 0) != plat::WAIT_OBJECT_0)
        return absent(what + u" is not set");
    return true;
}
