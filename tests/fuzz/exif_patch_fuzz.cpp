// The EXIF rewrite on arbitrary first blocks of a scanner-written JPEG: the first input byte sets the
// Model's length, the rest is the block, read into a buffer with the read loop's spare room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "lld/core/exif_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ExifTexts texts{data[0] & 1 ? "Telqa" : "Brantomel",
                          std::string(data[0] % (kExifModelLimit + 1), 'M')};
    const std::size_t count = size - 1;
    std::vector<BYTE> buffer(std::max(count, kExifFirstBlockMinimum));
    std::copy(data + 1, data + size, buffer.begin());
    const std::size_t n = PatchExifMakeModel(buffer, count, texts);
    if (n < count || n > buffer.size()) __builtin_trap();
    return 0;
}
