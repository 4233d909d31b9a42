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

// One side of one sheet as it arrives, with the metadata of its last block.
struct SideImage {
    std::vector<BYTE> bytes;
    std::u16string metadata;
    bool complete = false;  // its last block came: it ended with a side, sheet or job boundary
};

std::string extensionOf(std::u16string_view meta) {
    if (elementText(meta, u"Compression") != u"None") return ".jpg";
    const long bits = number(meta, u"BitsPerPixel");
    return bits == 24 ? ".ppm" : bits == 8 ? ".pgm" : ".pbm";
}

// A raw side as a portable anymap a viewer opens: RGB order, and line art with 1 for black.
std::vector<BYTE> anymap(const SideImage& side) {
    const std::u16string& meta = side.metadata;
    const long bits = number(meta, u"BitsPerPixel");
    const long bytesPerLine = number(meta, u"BytesPerLine");
    const long width = number(meta, u"Width");
    if (bytesPerLine <= 0) return side.bytes;
    const long lines = static_cast<long>(side.bytes.size()) / bytesPerLine;
    const std::string magic = bits == 24 ? "P6" : bits == 8 ? "P5" : "P4";
    std::string head = magic + "\n" + std::to_string(width > 0 ? width : bytesPerLine) + " " +
                       std::to_string(lines) + "\n" + (bits == 1 ? "" : "255\n");
    std::vector<BYTE> out(head.begin(), head.end());
    const long rowBytes = bits == 24 ? width * 3 : bits == 8 ? width : (width + 7) / 8;
    const bool bgr = elementText(meta, u"Pixels") == u"BGR";
    const bool invert = bits == 1 && elementText(meta, u"PixelGender") == u"BlackIsZero";
    for (long y = 0; y < lines; ++y) {
        const BYTE* row = side.bytes.data() + y * bytesPerLine;
        for (long x = 0; x < std::min(rowBytes, bytesPerLine); ++x) {
            BYTE b = row[x];
            if (bgr && bits == 24) b = row[x - x % 3 + 2 - x % 3];
            out.push_back(invert ? static_cast<BYTE>(~b) : b);
        }
    }
    return out;
}

bool writeFile(const std::filesystem::path& path, std::span<const BYTE> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A line-interleaved image of both sides: blocks of LinesPerSide lines, front first unless SideOrder says
// otherwise, split into the two sides.
std::pair<SideImage, SideImage> splitBothSides(const SideImage& both) {
    const long bytesPerLine = number(both.metadata, u"BytesPerLine");
    const long linesPerSide = std::max(1L, number(both.metadata, u"LinesPerSide"));
    const bool backFirst = number(both.metadata, u"SideOrder") != 0;
    SideImage sides[2];
    sides[0].metadata = sides[1].metadata = both.metadata;
    const std::size_t block = static_cast<std::size_t>(std::max(1L, bytesPerLine * linesPerSide));
    for (std::size_t at = 0, n = 0; at < both.bytes.size(); at += block, ++n) {
        const std::size_t end = std::min(both.bytes.size(), at + block);
        const int side = static_cast<int>((n % 2) ^ (backFirst ? 1 : 0));
        sides[side].bytes.insert(sides[side].bytes.end(), both.bytes.begin() + at, both.bytes.begin() + end);
    }
    return {std::move(sides[0]), std::move(sides[1])};
}

// The sides of a job in the order they began.
struct Job {
    std::map<std::pair<long, std::u16string>, SideImage> sides;
    std::vector<std::pair<long, std::u16string>> order;
};

// Writes every complete side of the job, each as an image and its metadata, and says so on `out`; false
// with the reason on `err` when a file cannot be written.
bool writeSides(Job& job, const std::filesystem::path& folder, std::ostream& out, std::ostream& err) {
    for (const auto& key : job.order) {
        SideImage& whole = job.sides[key];
        if (!whole.complete) continue;
        std::vector<std::pair<std::u16string, SideImage>> files;
        if (key.second == u"Both") {
            auto [front, back] = splitBothSides(whole);
            files.emplace_back(u"front", std::move(front));
            files.emplace_back(u"back", std::move(back));
        } else {
            files.emplace_back(key.second == u"Back" ? u"back" : u"front", std::move(whole));
        }
        for (auto& [name, side] : files) {
            if (side.bytes.empty()) continue;
            const std::string stem = "page-" + std::to_string(key.first) + "-" + plat::toUtf8(name);
            const std::string extension = extensionOf(side.metadata);
            const std::vector<BYTE> image = extension == ".jpg" ? side.bytes : anymap(side);
            const std::string metadata = plat::toUtf8(side.metadata);
            if (!writeFile(folder / (stem + extension), image) ||
                !writeFile(folder / (stem + ".xml"),
                           {reinterpret_cast<const BYTE*>(metadata.data()), metadata.size()})) {
                err << "kdx-scan: cannot write " << (folder / stem).string() << "\n";
                return false;
            }
            // A side split from an image of both sides has its own lines; JPEG says its length itself.
            const long bytesPerLine = number(side.metadata, u"BytesPerLine");
            const long lines = extension == ".jpg" || bytesPerLine <= 0
                                   ? number(side.metadata, u"Length")
                                   : static_cast<long>(side.bytes.size()) / bytesPerLine;
            out << "kdx-scan: " << (folder / (stem + extension)).string() << " ("
                << number(side.metadata, u"Width") << " x " << lines << ")\n";
        }
    }
    return true;
}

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
    Job job;
    int sheets = 0;
    for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
        std::size_t size = buffer.size();
        plat::Bstr meta;
        if (!driver.read(device.handle, buffer.data(), &size, meta.out(), &boundary)) {
            // The sides read before the failure are kept; the failure still ends the run.
            writeSides(job, o.out, out, err);
            err << "kdx-scan: reading failed: " << (meta.get() ? plat::toUtf8(meta.get()) : "") << "\n";
            return 1;
        }
        const std::u16string metadata = meta.get() ? meta.get() : u"";
        const auto key = std::make_pair(number(metadata, u"Page"), elementText(metadata, u"Side"));
        if (!job.sides.count(key)) job.order.push_back(key);
        SideImage& side = job.sides[key];
        side.bytes.insert(side.bytes.end(), buffer.begin(),
                          buffer.begin() + static_cast<std::ptrdiff_t>(size));
        side.metadata = metadata;
        side.complete = boundary != ZRNHAL_BOUNDARY_BLOCK;
        if (boundary == ZRNHAL_BOUNDARY_PAGE || (boundary == ZRNHAL_BOUNDARY_JOB && size > 0))
            out << "kdx-scan: sheet " << ++sheets << " read\n";
    }
    if (!writeSides(job, o.out, out, err)) return 1;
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
