#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The Make and Model the driver writes into the EXIF block of every JPEG image: Model is the device's
// friendly name cut before its first " #" (the instance number the system appends), Make follows from
// it. Both are 8-bit texts. Model is capped at kExifModelLimit bytes so an EXIF block always fits the
// 16-bit APP1 length and the first block of a scanner-written header keeps its spare room.
inline constexpr std::size_t kExifModelLimit = 255;

struct ExifTexts {
    std::string make;
    std::string model;
};

// Any thread.
ExifTexts MakeExifTexts(std::u16string_view friendlyName);

// The room of a text in an EXIF block: its length plus the terminating zero, rounded up to a multiple
// of 4.
constexpr std::size_t ExifTextRoom(std::string_view text) {
    return (text.size() + 1 + 3) / 4 * 4;
}
