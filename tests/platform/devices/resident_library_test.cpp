// The device library stays in the process once loaded: its libusb context's event thread runs in libusb and
// libudev until exit, so a module that brought the library in must not unload it when the module goes.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <string_view>
#include "platform/devices/usb_host_devices.h"

namespace {

struct Found {
    bool loaded = false;
    bool resident = false;
};

int inspect(dl_phdr_info* info, std::size_t, void* data) {
    auto& found = *static_cast<Found*>(data);
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (!name.ends_with("/libkdxplat_devices.so")) return 0;
    found.loaded = true;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        for (; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_FLAGS_1 && (entry->d_un.d_val & DF_1_NODELETE)) found.resident = true;
    }
    return 1;
}

TEST(ResidentLibrary, TheDeviceLibraryIsNeverUnloaded) {
    plat::listUsbDevices({});  // makes the process's libusb context, and with it libusb's event thread
    Found found;
    dl_iterate_phdr(inspect, &found);
    ASSERT_TRUE(found.loaded);
    EXPECT_TRUE(found.resident);
}

}  // namespace
