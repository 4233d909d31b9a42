#include "tools/kdx-scan/side_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "platform/base/utf.h"

using plat::BYTE;

std::u16string elementText(std::u16string_view doc, std::u16string_view name) {
    const std::u16string open = u"<" + std::u16string(name) + u">";
    const std::u16string close = u"</" + std::u16string(name) + u">";
    const auto from = doc.find(open);
    if (from == std::u16string_view::npos) return {};
    const auto start = from + open.size();
    const auto end = doc.find(close, start);
    return end == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(doc.substr(start, end - start));
}

namespace {

long number(std::u16string_view doc, std::u16string_view name) {
    return std::strtol(plat::toUtf8(elementText(doc, name)).c_str(), nullptr, 10);
}

constexpr std::size_t kChunk = 1 << 20;

std::string extensionOf(const SideFormat& format) {
    if (format.compressed) return ".jpg";
    return format.bitsPerPixel == 24 ? ".ppm" : format.bitsPerPixel == 8 ? ".pgm" : ".pbm";
}

// Raw lines into a portable anymap a viewer opens, a chunk of whole lines at a time: RGB order, and line
// art with 1 for black. Without a line length the bytes go out as they are.
class AnymapWriter final {
  public:
    AnymapWriter(const SideFormat& format, std::uint64_t bytes)
        : bits_(format.bitsPerPixel),
          bytesPerLine_(format.bytesPerLine),
          width_(format.width),
          bgr_(format.bgr),
          invert_(bits_ == 1 && format.blackIsZero) {
        if (bytesPerLine_ <= 0) return;
        lines_ = static_cast<long>(bytes / static_cast<std::uint64_t>(bytesPerLine_));
        rowBytes_ = std::min(bytesPerLine_, bits_ == 24  ? width_ * 3
                                            : bits_ == 8 ? width_
                                                         : (width_ + 7) / 8);
    }

    std::string header() const {
        if (bytesPerLine_ <= 0) return {};
        const std::string magic = bits_ == 24 ? "P6" : bits_ == 8 ? "P5" : "P4";
        return magic + "\n" + std::to_string(width_ > 0 ? width_ : bytesPerLine_) + " " +
               std::to_string(lines_) + "\n" + (bits_ == 1 ? "" : "255\n");
    }
    // Bytes a chunk should hold: whole lines.
    std::size_t chunk(std::size_t about) const {
        if (bytesPerLine_ <= 0) return about;
        const auto line = static_cast<std::size_t>(bytesPerLine_);
        return std::max<std::size_t>(1, about / line) * line;
    }
    // The next bytes of the side (whole lines, bar the side's last chunk), converted into `out`.
    void convert(std::span<const BYTE> raw, std::vector<BYTE>& out) {
        out.clear();
        if (bytesPerLine_ <= 0) {
            out.assign(raw.begin(), raw.end());
            return;
        }
        const auto line = static_cast<std::size_t>(bytesPerLine_);
        const std::size_t rows =
            std::min<std::size_t>(raw.size() / line, static_cast<std::size_t>(lines_ - done_));
        const std::size_t rowBytes = static_cast<std::size_t>(std::max(0L, rowBytes_));
        out.resize(rows * rowBytes);
        for (std::size_t y = 0; y < rows; ++y) {
            const std::span<const BYTE> row = raw.subspan(y * line);
            BYTE* to = out.data() + y * rowBytes;
            if (bgr_ && bits_ == 24) {
                for (std::size_t x = 0; x < rowBytes; ++x)
                    to[x] = row[std::min(row.size() - 1, x - x % 3 + 2 - x % 3)];
            } else {
                std::memcpy(to, row.data(), rowBytes);
            }
            if (invert_)
                for (std::size_t x = 0; x < rowBytes; ++x)
                    to[x] = static_cast<BYTE>(~to[x]);
        }
        done_ += static_cast<long>(rows);
    }

  private:
    const long bits_;
    const long bytesPerLine_;
    const long width_;
    const bool bgr_;
    const bool invert_;
    long lines_ = 0;
    long rowBytes_ = 0;
    long done_ = 0;
};

bool writeFile(const std::filesystem::path& path, std::span<const BYTE> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The image files of one side: its name, where its bytes lie in the raw file of what was read (every
// `block` bytes from `first` on, every other block of an image of both sides), and how many there are.
struct SidePart {
    std::u16string name;
    std::size_t first = 0;  // index of its first block
    std::size_t step = 1;   // blocks from one of its blocks to its next
    std::uint64_t bytes = 0;
};

// A line-interleaved image of both sides: blocks of LinesPerSide lines, front first unless SideOrder says
// otherwise, split into the two sides.
std::vector<SidePart> partsOf(const std::u16string& side, const SideImage& image, std::size_t& block) {
    if (side != u"Both") {
        block = kChunk;
        return {SidePart{side == u"Back" ? u"back" : u"front", 0, 1, image.bytes}};
    }
    const long bytesPerLine = image.format.bytesPerLine;
    const long linesPerSide = std::max(1L, image.format.linesPerSide);
    const bool backFirst = image.format.backFirst;
    block = static_cast<std::size_t>(std::max(1L, bytesPerLine * linesPerSide));
    std::vector<SidePart> parts{{u"front", backFirst ? 1u : 0u, 2, 0}, {u"back", backFirst ? 0u : 1u, 2, 0}};
    for (std::uint64_t at = 0, n = 0; at < image.bytes; at += block, ++n)
        parts[(n % 2) ^ (backFirst ? 1 : 0)].bytes += std::min<std::uint64_t>(block, image.bytes - at);
    return parts;
}

// Makes one side's image (compressed as it came, the raw lines as an anymap) and the document beside it,
// and the line that says so; false with the reason on `err`.
bool writePart(const std::filesystem::path& folder, const std::string& tool, long page,
               const SideImage& image, const SidePart& part, std::size_t block, std::string& said,
               std::ostream& err) {
    const std::string stem = "page-" + std::to_string(page) + "-" + plat::toUtf8(part.name);
    const std::string extension = extensionOf(image.format);
    const std::string document = plat::toUtf8(image.document);
    std::ifstream raw(image.raw, std::ios::binary);
    std::ofstream file(folder / (stem + extension), std::ios::binary | std::ios::trunc);
    const bool jpeg = extension == ".jpg";
    AnymapWriter anymap(image.format, part.bytes);
    if (!jpeg) {
        const std::string head = anymap.header();
        file.write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    // Whole blocks of this side, gathered into chunks of whole lines.
    const std::size_t chunk = jpeg || part.step == 1 ? anymap.chunk(kChunk) : block;
    std::vector<BYTE> in(chunk), converted;
    for (std::uint64_t at = part.first * (part.step == 1 ? 0 : block);; at += chunk * part.step) {
        raw.seekg(static_cast<std::streamoff>(at));
        raw.read(reinterpret_cast<char*>(in.data()), static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(raw.gcount());
        if (got == 0) break;
        const std::span<const BYTE> bytes(in.data(), got);
        if (jpeg) {
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(got));
        } else {
            anymap.convert(bytes, converted);
            file.write(reinterpret_cast<const char*>(converted.data()),
                       static_cast<std::streamsize>(converted.size()));
        }
        raw.clear();
        if (got < chunk) break;
    }
    file.close();
    // A side without a document has no file beside it.
    if (!file || (!document.empty() &&
                  !writeFile(folder / (stem + ".xml"),
                             {reinterpret_cast<const BYTE*>(document.data()), document.size()}))) {
        err << tool << ": cannot write " << (folder / stem).string() << "\n";
        return false;
    }
    // A side split from an image of both sides has its own lines; JPEG says its length itself.
    const long bytesPerLine = image.format.bytesPerLine;
    const long lines =
        jpeg || bytesPerLine <= 0 ? image.format.length : static_cast<long>(part.bytes / bytesPerLine);
    said += tool + ": " + (folder / (stem + extension)).string() + " (" + std::to_string(image.format.width) +
            " x " + std::to_string(lines) + ")\n";
    return true;
}

}  // namespace

SideFormat SideFormatOf(std::u16string_view metadata) {
    return SideFormat{.page = number(metadata, u"Page"),
                      .side = elementText(metadata, u"Side"),
                      .compressed = elementText(metadata, u"Compression") != u"None",
                      .bitsPerPixel = number(metadata, u"BitsPerPixel"),
                      .bytesPerLine = number(metadata, u"BytesPerLine"),
                      .width = number(metadata, u"Width"),
                      .length = number(metadata, u"Length"),
                      .bgr = elementText(metadata, u"Pixels") == u"BGR",
                      .blackIsZero = elementText(metadata, u"PixelGender") == u"BlackIsZero",
                      .linesPerSide = number(metadata, u"LinesPerSide"),
                      .backFirst = number(metadata, u"SideOrder") != 0};
}

SideFiles::SideFiles(std::filesystem::path folder, std::string tool)
    : folder_(std::move(folder)), tool_(std::move(tool)) {}

SideFiles::~SideFiles() {
    for (auto& [key, side] : sides_)
        if (!side.raw.empty()) {
            side.stream.close();
            std::error_code ec;
            std::filesystem::remove(side.raw, ec);
        }
}

bool SideFiles::add(std::span<const BYTE> bytes, const SideFormat& format, std::u16string document, bool ends,
                    std::ostream& err) {
    const Key key(format.page, format.side);
    auto [at, fresh] = sides_.try_emplace(key);
    SideImage& side = at->second;
    if (fresh) {
        order_.push_back(key);
        side.raw =
            folder_ / (".page-" + std::to_string(key.first) + "-" + plat::toUtf8(key.second) + ".part");
        side.stream.open(side.raw, std::ios::binary | std::ios::trunc);
    }
    side.stream.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
    side.bytes += bytes.size();
    side.format = format;
    side.document = std::move(document);
    side.complete = ends;
    if (!side.stream) {
        err << tool_ << ": cannot write " << side.raw.string() << "\n";
        return false;
    }
    return !ends || finish(key, side, err);
}

bool SideFiles::endSides(std::ostream& err, std::u16string_view document) {
    for (const Key& key : order_) {
        SideImage& side = sides_.at(key);
        if (side.complete) continue;
        side.complete = true;
        side.document = document;
        if (!finish(key, side, err)) return false;
    }
    return true;
}

void SideFiles::say(std::ostream& out) {
    for (const Key& key : order_) {
        std::string& said = sides_.at(key).said;
        out << said;
        said.clear();
    }
}

bool SideFiles::finish(const Key& key, SideImage& side, std::ostream& err) {
    side.stream.close();
    std::size_t block = kChunk;
    bool good = true;
    for (const SidePart& part : partsOf(key.second, side, block))
        if (part.bytes != 0 && good)
            good = writePart(folder_, tool_, key.first, side, part, block, side.said, err);
    std::error_code ec;
    std::filesystem::remove(side.raw, ec);
    side.raw.clear();
    // A job keeps every side it began until its end: an ended side holds on to nothing but the lines it
    // has still to say, so a long job's memory stays that of one sheet.
    std::u16string().swap(side.document);
    side.stream = std::ofstream();
    return good;
}
