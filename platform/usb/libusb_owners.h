#pragma once
#include <libusb.h>
#include "platform/base/unique.h"

// Owners of the libusb objects the back ends hold.
namespace plat::detail {

template <class T, void (*Free)(T*)>
struct LibusbTraits {
    static T* invalid() noexcept { return nullptr; }
    static void close(T* object) noexcept { Free(object); }
};
inline void freeDeviceList(libusb_device** list) {
    libusb_free_device_list(list, 1);  // and the reference on every device in it
}
using UniqueDeviceList = Unique<libusb_device**, LibusbTraits<libusb_device*, &freeDeviceList>>;
using UniqueConfig =
    Unique<libusb_config_descriptor*, LibusbTraits<libusb_config_descriptor, &libusb_free_config_descriptor>>;
using UniqueDeviceHandle = Unique<libusb_device_handle*, LibusbTraits<libusb_device_handle, &libusb_close>>;
using UniqueTransfer = Unique<libusb_transfer*, LibusbTraits<libusb_transfer, &libusb_free_transfer>>;
using UniqueContext = Unique<libusb_context*, LibusbTraits<libusb_context, &libusb_exit>>;

}  // namespace plat::detail
