#include "lld/api/driver_object.h"

// The driver library's driver objects. The model's driver class is not part of this build yet, so an
// open cannot create one and fails.
std::unique_ptr<LLDDeviceObject> CreateDriverObject(std::u16string_view /*devicePath*/) {
    return nullptr;
}
