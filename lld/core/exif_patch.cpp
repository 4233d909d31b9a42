// Design note. The block is untrusted device data: the APP1 length, the IFD entries and the value offsets
// are read from it and may point anywhere. Every read goes through Fields, which refuses positions
// outside the EXIF data; every write is planned first (which text goes where, how far the tail moves) and
// carried out only when the whole plan fits the buffer, so a refused block is never half rewritten.
#include "lld/core/exif_patch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kExifReadBudget = 1512;
constexpr std::size_t kReadGranule = 64;
constexpr WORD kTagMake = 0x010F, kTagModel = 0x0110, kTypeAscii = 2;

// 16- and 32-bit fields of the TIFF structure in its own byte order, inside [begin, end) of the block.
class Fields final {
  public:
    Fields(std::span<BYTE> block, std::size_t begin, std::size_t end, bool motorola)
        : block_(block), begin_(begin), end_(end), motorola_(motorola) {}

    bool Inside(std::uint64_t at, std::uint64_t width) const {
        return at >= begin_ && at <= end_ && width <= end_ - at;
    }
    std::optional<DWORD> Get(std::size_t at, std::size_t width) const {
        if (!Inside(at, width)) return std::nullopt;
        DWORD value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const DWORD b = block_[at + i];
            value |= motorola_ ? b << (8 * (width - 1 - i)) : b << (8 * i);
        }
        return value;
    }
    void Put(std::size_t at, std::size_t width, DWORD value) const {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = motorola_ ? 8 * (width - 1 - i) : 8 * i;
            block_[at + i] = static_cast<BYTE>(value >> shift);
        }
    }

  private:
    std::span<BYTE> block_;
    std::size_t begin_, end_;
    bool motorola_;
};

// One ASCII entry found in the IFD and what will be done with it.
struct EntryPlan {
    std::size_t entry = 0;  // position of the 12-byte entry
    std::size_t text = 0;   // where the text goes
    bool relocate = false;  // behind the EXIF data, with a new count and offset
    std::string_view value;
};

std::optional<std::size_t> FindExif(std::span<const BYTE> block) {
    constexpr std::string_view kExif = "Exif";
    for (std::size_t p = 0; p + kExif.size() <= block.size(); ++p)
        if (std::memcmp(block.data() + p, kExif.data(), kExif.size()) == 0) return p;
    return std::nullopt;
}

// The first entry with `tag` and type ASCII, searched byte by byte from `s` to before `e`.
std::optional<EntryPlan> FindEntry(const Fields& f, std::size_t s, std::size_t e, WORD tag,
                                   std::string_view value, std::size_t tiff) {
    for (std::size_t at = s; at + 12 <= e; ++at) {
        if (f.Get(at, 2) != tag || f.Get(at + 2, 2) != kTypeAscii) continue;
        const DWORD count = *f.Get(at + 4, 4);
        const std::uint64_t text = std::uint64_t{tiff} + *f.Get(at + 8, 4);
        EntryPlan plan{.entry = at, .text = 0, .relocate = true, .value = value};
        // In place only when the field is long enough and lies inside the EXIF data.
        if (ExifTextRoom(value) <= count && f.Inside(text, value.size() + 1)) {
            plan.text = static_cast<std::size_t>(text);
            plan.relocate = false;
        }
        return plan;
    }
    return std::nullopt;
}

void WriteText(std::span<BYTE> buffer, std::size_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
    buffer[at + text.size()] = 0;
}

}  // namespace

std::size_t ExifFirstReadSize(const ExifTexts& texts) {
    const std::size_t room = ExifTextRoom(texts.make) + ExifTextRoom(texts.model);
    return room >= kExifReadBudget ? 0 : (kExifReadBudget - room) / kReadGranule * kReadGranule;
}

std::size_t PatchExifMakeModel(std::span<BYTE> buffer, std::size_t count, const ExifTexts& texts) {
    count = std::min(count, buffer.size());
    const std::span<BYTE> block = buffer.first(count);
    const auto found = FindExif(block);
    // The EXIF identifier must open an APP1 segment: marker FF E1, then the length.
    if (!found || *found < 4 || block[*found - 4] != 0xFF || block[*found - 3] != 0xE1) return count;
    const std::size_t p = *found;
    const std::size_t length = (std::size_t{block[p - 2]} << 8) | block[p - 1];
    const std::size_t tiff = p + 6;
    const std::size_t s = p + 14;  // the IFD, right behind the TIFF header
    if (s > count) return count;
    const bool motorola = block[tiff] == 'M';

    // The end of the EXIF data: the end of the APP1 segment when it lies inside the block (a segment too
    // short for the IFD is left alone), else the first 0xFF behind the TIFF header.
    std::size_t e = p - 2 + length;
    if (e <= count) {
        if (e < s) return count;
    } else {
        const auto ff = std::find(block.begin() + static_cast<std::ptrdiff_t>(s), block.end(), BYTE{0xFF});
        if (ff == block.end()) return count;
        e = static_cast<std::size_t>(ff - block.begin());
    }
    const Fields fields(block, tiff, e, motorola);

    std::optional<EntryPlan> plans[] = {FindEntry(fields, s, e, kTagMake, texts.make, tiff),
                                        FindEntry(fields, s, e, kTagModel, texts.model, tiff)};
    // Room for the texts that move behind the EXIF data, in the order Make, Model.
    std::size_t grow = 0;
    for (auto& plan : plans) {
        if (!plan || !plan->relocate) continue;
        plan->text = e + grow;
        grow += ExifTextRoom(plan->value);
    }
    if (grow != 0 &&
        (length + grow > 0xFFFF || count + grow > buffer.size() || e + grow - tiff > 0xFFFFFFFFu))
        return count;

    if (grow != 0) {
        std::memmove(buffer.data() + e + grow, buffer.data() + e, count - e);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(e),
                  buffer.begin() + static_cast<std::ptrdiff_t>(e + grow), BYTE{0});
        buffer[p - 2] = static_cast<BYTE>((length + grow) >> 8);
        buffer[p - 1] = static_cast<BYTE>(length + grow);
    }
    const Fields out(buffer, tiff, e + grow, motorola);
    for (const auto& plan : plans) {
        if (!plan) continue;
        WriteText(buffer, plan->text, plan->value);
        if (plan->relocate) {
            out.Put(plan->entry + 4, 4, static_cast<DWORD>(plan->value.size() + 1));
            out.Put(plan->entry + 8, 4, static_cast<DWORD>(plan->text - tiff));
        }
    }
    return count + grow;
}
