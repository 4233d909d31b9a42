/*
 * Sets the eject-side bit in the feed flags of a window parameter list, reading the side from the
 * device's settings file.
 */
#include "lld/settings/eject_direction.h"

#include "lld/settings/record_bytes.h"
#include "support/device_settings_file.h"

namespace {
constexpr std::size_t kFeedFlags = 8 + 107;
constexpr DWORD kEjectBack = 2;
constexpr DWORD kEjectFront = 4;
}  // namespace

void AdjustWindowDescriptorEject(BYTE* buffer, std::size_t size, std::u16string_view friendlyName) {
    // The flags take four bytes at offset 115, so the list needs at least 119 bytes.
    if (!buffer || size < kFeedFlags + 4) return;
    const CDeviceSettingsFile file(friendlyName);
    const DWORD side = file.GetInt(u"EjectFFBack", 0) != 0 ? kEjectBack : kEjectFront;
    const std::span<BYTE> list(buffer, size);
    // Other feed-flag bits are kept.
    PutU32(list, kFeedFlags, RecordU32(list, kFeedFlags) | side);
}
