#include "lld/api/device_presence.h"

#include <sys/stat.h>
#include "platform/files/prefix.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "support/device_path_names.h"
#include "support/suite_types.h"

namespace {

bool createdByPrefixOwner(HANDLE event) {
    std::uint32_t creator = 0;
    struct stat st {};
    return plat::kernelObjectCreator(event, creator) && ::stat(plat::prefixRoot().c_str(), &st) == 0 &&
           creator == st.st_uid;
}

}  // namespace

bool IsDevicePresent(std::u16string_view devicePath) {
    const auto name = devicePresentEventName(devicePath);
    if (!name) return false;
    const plat::UniqueHandle event(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name->c_str()));
    return event && createdByPrefixOwner(event.get()) &&
           plat::WaitForSingleObject(event.get(), 0) == plat::WAIT_OBJECT_0;
}
