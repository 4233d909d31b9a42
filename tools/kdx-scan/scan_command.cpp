#include "tools/kdx-scan/scan_command.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>
#include "lld/contract/command_words.h"
#include "lld/contract/driver_library.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/com/bstr.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "support/device_path_names.h"
#include "tools/kdx-scan/scan_settings.h"

namespace {

using plat::BOOL;
using plat::BSTR;
using plat::BYTE;
using plat::DWORD;
using plat::FALSE;
using plat::TRUE;

constexpr std::size_t kBlockCapacity = 1 << 20;

struct Options : ScanChoice {
    std::u16string driver = u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll";
    std::filesystem::path out = "scans";
};

std::optional<Options> parse(std::span<const std::string> args, std::ostream& err) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--duplex") {
            o.duplex = true;
            continue;
        }
        if (name == "--jpeg") {
            o.jpeg = true;
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        if (name == "--prefix")
            ::setenv("KDX_PREFIX", value.c_str(), 1);
        else if (name == "--driver")
            o.driver = plat::toUtf16(value);
        else if (name == "--out")
            o.out = value;
        else if (name == "--source" && (value == "adf" || value == "tray" || value == "rear"))
            o.source = value;
        else if (name == "--mode" && (value == "color" || value == "gray" || value == "lineart"))
            o.mode = value;
        else if (name == "--resolution" && std::atoi(value.c_str()) > 0)
            o.resolution = std::atoi(value.c_str());
        else
            return std::nullopt;
    }
    if (o.jpeg && o.mode == "lineart") {
        err << "kdx-scan: line art is not sent as JPEG\n";
        return std::nullopt;
    }
    return o;
}

// The text of the first <name>...</name> of a document the driver made (well-formed, no attributes on
// the elements read here); empty when it is not there.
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

long number(std::u16string_view doc, std::u16string_view name) {
    return std::strtol(plat::toUtf8(elementText(doc, name)).c_str(), nullptr, 10);
}

std::string extensionOf(std::u16string_view meta) {
    if (elementText(meta, u"Compression") != u"None") return ".jpg";
    const long bits = number(meta, u"BitsPerPixel");
    return bits == 24 ? ".ppm" : bits == 8 ? ".pgm" : ".pbm";
}

// Raw lines into a portable anymap a viewer opens, a chunk of whole lines at a time: RGB order, and line
// art with 1 for black. Without a line length the bytes go out as they are.
class AnymapWriter final {
  public:
    AnymapWriter(std::u16string_view meta, std::uint64_t bytes)
        : bits_(number(meta, u"BitsPerPixel")),
          bytesPerLine_(number(meta, u"BytesPerLine")),
          width_(number(meta, u"Width")),
          bgr_(elementText(meta, u"Pixels") == u"BGR"),
          invert_(bits_ == 1 && elementText(meta, u"PixelGender") == u"BlackIsZero") {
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

constexpr std::size_t kChunk = 1 << 20;

bool writeFile(const std::filesystem::path& path, std::span<const BYTE> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// One side of one sheet as it arrives: its bytes go to a file of their own beside the images as they
// come, so no side is ever held whole; the image is made from it when the side ends.
struct SideImage {
    std::filesystem::path raw;
    std::ofstream stream;
    std::uint64_t bytes = 0;
    std::u16string metadata;  // of its last block
    bool complete = false;    // its last block came: it ended with a side, sheet or job boundary
    std::string said;         // the lines saying which files it became
};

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
    const long bytesPerLine = number(image.metadata, u"BytesPerLine");
    const long linesPerSide = std::max(1L, number(image.metadata, u"LinesPerSide"));
    const bool backFirst = number(image.metadata, u"SideOrder") != 0;
    block = static_cast<std::size_t>(std::max(1L, bytesPerLine * linesPerSide));
    std::vector<SidePart> parts{{u"front", backFirst ? 1u : 0u, 2, 0}, {u"back", backFirst ? 0u : 1u, 2, 0}};
    for (std::uint64_t at = 0, n = 0; at < image.bytes; at += block, ++n)
        parts[(n % 2) ^ (backFirst ? 1 : 0)].bytes += std::min<std::uint64_t>(block, image.bytes - at);
    return parts;
}

// Makes one side's image (JPEG as it came, the raw lines as an anymap) and its metadata document, and
// the line that says so; false with the reason on `err`.
bool writePart(const std::filesystem::path& folder, long page, const SideImage& image, const SidePart& part,
               std::size_t block, std::string& said, std::ostream& err) {
    const std::string stem = "page-" + std::to_string(page) + "-" + plat::toUtf8(part.name);
    const std::string extension = extensionOf(image.metadata);
    const std::string metadata = plat::toUtf8(image.metadata);
    std::ifstream raw(image.raw, std::ios::binary);
    std::ofstream file(folder / (stem + extension), std::ios::binary | std::ios::trunc);
    const bool jpeg = extension == ".jpg";
    AnymapWriter anymap(image.metadata, part.bytes);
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
    if (!file || !writeFile(folder / (stem + ".xml"),
                            {reinterpret_cast<const BYTE*>(metadata.data()), metadata.size()})) {
        err << "kdx-scan: cannot write " << (folder / stem).string() << "\n";
        return false;
    }
    // A side split from an image of both sides has its own lines; JPEG says its length itself.
    const long bytesPerLine = number(image.metadata, u"BytesPerLine");
    const long lines = jpeg || bytesPerLine <= 0 ? number(image.metadata, u"Length")
                                                 : static_cast<long>(part.bytes / bytesPerLine);
    said += "kdx-scan: " + (folder / (stem + extension)).string() + " (" +
            std::to_string(number(image.metadata, u"Width")) + " x " + std::to_string(lines) + ")\n";
    return true;
}

// The sides of a job in the order they began.
class Job final {
  public:
    explicit Job(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // The raw files of sides that never ended go; those of ended sides went when their images were made.
    ~Job() {
        for (auto& [key, side] : sides_)
            if (!side.raw.empty()) {
                side.stream.close();
                std::error_code ec;
                std::filesystem::remove(side.raw, ec);
            }
    }

    // One block of the side `metadata` names; its images are made when it ends. False with the reason
    // on `err` when a file cannot be written.
    bool add(std::span<const BYTE> bytes, std::u16string metadata, bool ends, std::ostream& err) {
        const auto key = std::make_pair(number(metadata, u"Page"), elementText(metadata, u"Side"));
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
        side.metadata = std::move(metadata);
        side.complete = ends;
        if (!side.stream) {
            err << "kdx-scan: cannot write " << side.raw.string() << "\n";
            return false;
        }
        return !ends || finish(key.first, key.second, side, err);
    }

    // What every ended side became, in the order the sides began.
    void say(std::ostream& out) const {
        for (const auto& key : order_)
            out << sides_.at(key).said;
    }

  private:
    bool finish(long page, const std::u16string& name, SideImage& side, std::ostream& err) {
        side.stream.close();
        std::size_t block = kChunk;
        bool good = true;
        for (const SidePart& part : partsOf(name, side, block))
            if (part.bytes != 0 && good) good = writePart(folder_, page, side, part, block, side.said, err);
        std::error_code ec;
        std::filesystem::remove(side.raw, ec);
        side.raw.clear();
        return good;
    }

    const std::filesystem::path folder_;
    std::map<std::pair<long, std::u16string>, SideImage> sides_;
    std::vector<std::pair<long, std::u16string>> order_;
};

// The driver library's calls, each failure said on `err`.
class Driver {
  public:
    explicit Driver(const std::u16string& path) : path_(plat::toUtf8(path)), library_(path) {}

    // False with the reason on `err` when the library did not load or lacks its exports.
    bool loaded(std::ostream& err) const {
        if (library_.Loaded()) return true;
        if (library_.Error() == plat::ERROR_PROC_NOT_FOUND)
            err << "kdx-scan: " << path_ << " has no Control and Read\n";
        else
            err << "kdx-scan: cannot load " << path_ << ": " << library_.ErrorText() << "\n";
        return false;
    }

    // One command; false with the driver's result document on `err`.
    bool control(void* device, DWORD word, const char16_t* strIn, BSTR* out, void* in, std::size_t inSize,
                 void* outBuffer, std::size_t* outSize, std::ostream& err, const char* what) {
        plat::Bstr result;
        if (library_.Control()(device, word, strIn, out, in, inSize, outBuffer, outSize, result.out()))
            return true;
        err << "kdx-scan: " << what << " failed: " << (result.get() ? plat::toUtf8(result.get()) : "")
            << "\n";
        return false;
    }
    BOOL read(void* device, BYTE* buffer, std::size_t* size, BSTR* meta, DWORD* boundary) {
        return library_.Read()(device, buffer, size, meta, boundary);
    }

  private:
    std::string path_;
    DriverLibrary library_;
};

struct OpenDevice {
    Driver& driver;
    void* handle = nullptr;
    ~OpenDevice() {
        if (!handle) return;
        std::ostringstream ignored;
        driver.control(handle, ZRNLLD_CMD_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                       ignored, "unlock");
        driver.control(handle, ZRNLLD_CMD_CLOSE_SCANNER, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                       ignored, "close");
    }
};

int scan(const Options& o, std::ostream& out, std::ostream& err) {
    Driver driver(o.driver);
    if (!driver.loaded(err)) return 1;

    plat::Bstr list;
    if (!driver.control(nullptr, ZRNLLD_CMD_GET_DEVICE_LIST, nullptr, list.out(), nullptr, 0, nullptr,
                        nullptr, err, "listing the scanners"))
        return 1;
    const std::u16string listText = list.get() ? list.get() : u"";
    const auto cdata = listText.find(u"<![CDATA[");
    if (cdata == std::u16string::npos) {
        err << "kdx-scan: no scanner found\n";
        return 1;
    }
    const std::u16string path = listText.substr(cdata + 9, listText.find(u"]]>", cdata) - cdata - 9);
    out << "kdx-scan: scanner " << plat::toUtf8(path) << "\n";

    plat::UniqueHandle present;
    if (const auto name = devicePresentEventName(path)) {
        const plat::UniqueHandle announced(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name->c_str()));
        if (!announced) {
            present.reset(plat::CreateEventW(nullptr, TRUE, TRUE, name->c_str()));
            if (!present) {
                err << "kdx-scan: cannot create the scanner's device-present event: GetLastError="
                    << plat::GetLastError() << "\n";
                return 1;
            }
            out << "kdx-scan: no service announces the scanner; kdx-scan holds its device-present event\n";
        }
    }

    OpenDevice device{driver};
    std::size_t handleSize = sizeof device.handle;
    if (!driver.control(nullptr, ZRNLLD_CMD_OPEN_SCANNER, path.c_str(), nullptr, nullptr, 0, &device.handle,
                        &handleSize, err, "opening the scanner"))
        return 1;
    DWORD timeout = 10000;
    if (!driver.control(device.handle, ZRNLLD_CMD_LOCK_SCANNER, nullptr, nullptr, &timeout, sizeof timeout,
                        nullptr, nullptr, err, "locking the scanner"))
        return 1;
    const std::u16string settings = ScanSettingsDocument(o);
    if (!driver.control(device.handle, ZRNLLD_CMD_SET_CURRENT, settings.c_str(), nullptr, nullptr, 0, nullptr,
                        nullptr, err, "sending the settings"))
        return 1;

    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    std::vector<BYTE> buffer(kBlockCapacity);
    Job job(o.out);
    int sheets = 0;
    for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
        std::size_t size = buffer.size();
        plat::Bstr meta;
        if (!driver.read(device.handle, buffer.data(), &size, meta.out(), &boundary)) {
            // The sides read before the failure are kept; the failure still ends the run.
            job.say(out);
            err << "kdx-scan: reading failed: " << (meta.get() ? plat::toUtf8(meta.get()) : "") << "\n";
            return 1;
        }
        if (!job.add({buffer.data(), size}, meta.get() ? meta.get() : u"", boundary != ZRNHAL_BOUNDARY_BLOCK,
                     err)) {
            job.say(out);
            return 1;
        }
        if (boundary == ZRNHAL_BOUNDARY_PAGE || (boundary == ZRNHAL_BOUNDARY_JOB && size > 0))
            out << "kdx-scan: sheet " << ++sheets << " read\n";
    }
    job.say(out);
    out << "kdx-scan: " << sheets << " sheet(s), images and metadata in " << o.out.string() << "\n";
    return 0;
}

}  // namespace

int runKdxScan(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::optional<Options> options = parse(args, err);
    if (!options) {
        err << "usage: kdx-scan [--prefix DIR] [--driver PATH] [--out DIR] [--source adf|tray|rear] "
               "[--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg]\n";
        return 2;
    }
    return scan(*options, out, err);
}
