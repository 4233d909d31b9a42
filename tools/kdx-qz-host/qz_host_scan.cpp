// kdx-qz-host scan: one job in the order the application drives a module, each side into a file.
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>
#include "platform/com/task_memory.h"
#include "platform/memory/low_memory.h"
#include "tools/kdx-qz-host/qz_host.h"
#include "tools/kdx-qz-host/qz_status_names.h"
#include "tools/kdx-scan/side_files.h"

namespace {

// Used only as the base resolution for scaling the window when the defaults report an Xresolution
// of zero or below.
constexpr std::int32_t kDefaultResolution = 300;

// The option text in memory whose address fits the record's 32-bit Value, as in the application's
// 32-bit process.
class LowText final {
  public:
    // Copies the text with its terminator. When the allocation fails, block_ stays null and
    // nothing is copied.
    explicit LowText(const std::string& text) : block_(plat::lowMemoryAllocate(text.size() + 1)) {
        if (block_) std::memcpy(block_, text.c_str(), text.size() + 1);
    }
    ~LowText() { plat::lowMemoryFree(block_); }
    LowText(const LowText&) = delete;
    LowText& operator=(const LowText&) = delete;

    // 0 when the memory could not be had.
    plat::LONG value() const {
        // The value is the block's address as a 32-bit LONG, obtained through valueFromAddress32.
        // It is 0 when the address does not convert.
        plat::LONG value = 0;
        return block_ && plat::valueFromAddress32(block_, value) ? value : 0;
    }

  private:
    void* block_;
};

// The settings of the job: the module's defaults with the person's choice; the window (in pixels at the
// scan resolution) keeps the default page at another resolution.
bool JobSettings(IHardwareInterface& module, const QzScanChoice& choice, _QZSCANINFO& info,
                 std::ostream& err) {
    // Fails only when GetDefaults fails or returns no record; the other settings are filled in
    // without checks.
    _QZSCANINFO* defaults = nullptr;
    if (const plat::HRESULT hr = module.GetDefaults(&defaults); plat::FAILED(hr) || !defaults) {
        err << "kdx-qz-host: GetDefaults failed with " << HresultText(hr) << "\n";
        return false;
    }
    info = *defaults;
    plat::CoTaskMemFree(defaults);
    // Without --resolution the module's default X resolution is kept.
    const std::int32_t resolution = choice.resolution.value_or(info.Xresolution);
    // Example: defaults at 200 dpi with a window 1700 wide, scanned at 300 dpi, give 1700 * 300 /
    // 200 = 2550. The 64-bit product keeps large windows from overflowing before the division.
    const std::int64_t from = info.Xresolution > 0 ? info.Xresolution : kDefaultResolution;
    const auto scaled = [&](std::int32_t edge) {
        return static_cast<std::int32_t>(std::int64_t{edge} * resolution / from);
    };
    info.Window = {scaled(info.Window.xPos), scaled(info.Window.yPos), scaled(info.Window.xExtent),
                   scaled(info.Window.yExtent)};
    // Both axes take the one chosen resolution; the default Yresolution is overwritten.
    info.Xresolution = info.Yresolution = resolution;
    info.DataType = choice.mode;
    info.Duplex = choice.duplex ? 1 : 0;
    // Compression 1 here means JPEG. ScanImages reads bit 0 of Compression back after START to
    // mark a side as compressed.
    info.Compression = choice.jpeg ? 1 : 0;
    return true;
}

// Always returns 1, so callers can return its result as their exit code.
int Failed(std::string_view step, std::uint32_t status, std::ostream& err) {
    err << "kdx-qz-host: " << step << " failed: " << QZStatusText(status) << "\n";
    return 1;
}

// Images until FINISH says the job is done (Value 1); 0, or 1 with the failing status on `err`.
int ScanImages(IHardwareInterface& module, _QZSCANINFO& info, SideFiles& sides, std::ostream& out,
               std::ostream& err) {
    // The buffer is MaxBufferSize bytes, or 64000 when that is not positive. The same size is
    // passed to every START and SCAN call.
    std::vector<plat::BYTE> buffer(
        static_cast<std::size_t>(info.MaxBufferSize > 0 ? info.MaxBufferSize : 64000));
    const auto size = static_cast<plat::LONG>(buffer.size());
    long page = 0;
    for (;;) {
        plat::LONG written = 0;
        if (const plat::HRESULT hr = module.Scan(QZSCAN_START, &info, size, buffer.data(), &written);
            plat::FAILED(hr))
            return Failed("START", static_cast<std::uint32_t>(hr), err);
        // Only a front side (ActiveSide 0) starts a new page. A back side keeps the number of the
        // front before it: front gives page 1 Front, back gives page 1 Back, and the next front
        // gives page 2.
        if (info.ActiveSide == 0) ++page;
        // The format is read after START because START fills in the record's dimensions and side
        // for this image.
        const SideFormat format{.page = page,
                                .side = info.ActiveSide ? u"Back" : u"Front",
                                .compressed = (info.Compression & 1) != 0,
                                .bitsPerPixel = info.PixelBits,
                                .bytesPerLine = info.WidthBytes,
                                .width = info.WidthPixels,
                                .length = info.Lines};
        // START may already deliver data. Each chunk is handed to SideFiles and SCAN is asked
        // again until it reports 0 bytes.
        while (written > 0) {
            const auto bytes = std::span<const plat::BYTE>(buffer.data(), static_cast<std::size_t>(written));
            if (!sides.add(bytes, format, {}, false, err)) return 1;
            if (const plat::HRESULT hr = module.Scan(QZSCAN_SCAN, &info, size, buffer.data(), &written);
                plat::FAILED(hr))
                return Failed("SCAN", static_cast<std::uint32_t>(hr), err);
        }
        // FINISH gets no buffer; the loop reads its verdict from info.Value afterwards.
        if (const plat::HRESULT hr = module.Scan(QZSCAN_FINISH, &info, 0, nullptr, &written);
            plat::FAILED(hr))
            return Failed("FINISH", static_cast<std::uint32_t>(hr), err);
        // The side goes to SideFiles once more, with no bytes and true, only after FINISH
        // succeeds; a failing FINISH returns before this.
        if (!sides.add({}, format, {}, true, err)) return 1;
        sides.say(out);
        // Value 1 after FINISH ends the job. Any other value starts the next image with START.
        if (info.Value == 1) return 0;
    }
}

}  // namespace

// Checks IsInstalled and makes the output folder before touching the scanner. It then builds the
// settings, sends INITIALIZE and CONFIG, and scans. UNINITIALIZE follows CONFIG or scanning
// whether or not they failed, but a failing INITIALIZE returns without it.
int ScanWithModule(IHardwareInterface& module, const QzScanChoice& choice, std::ostream& out,
                   std::ostream& err) {
    plat::LONG installed = 0;
    if (const plat::HRESULT hr = module.IsInstalled(&installed); plat::FAILED(hr)) {
        err << "kdx-qz-host: IsInstalled failed with " << HresultText(hr) << "\n";
        return 1;
    }
    // Any nonzero answer counts as installed.
    if (!installed) {
        err << "kdx-qz-host: the scanner is not installed\n";
        return 1;
    }
    std::error_code made;
    // An existing folder is not an error; only a failure to create it stops the job.
    std::filesystem::create_directories(choice.out, made);
    if (made) {
        err << "kdx-qz-host: cannot make " << choice.out.string() << ": " << made.message() << "\n";
        return 1;
    }
    _QZSCANINFO info{};
    if (!JobSettings(module, choice, info, err)) return 1;
    _QZSTATUS status = QZHARDWARE_STATUS_OK;
    // ScanCommand reports through `status` rather than an HRESULT, so status is preset to OK and
    // checked afterwards.
    module.ScanCommand(QZSCAN_INITIALIZE, &info, &status);
    if (status != QZHARDWARE_STATUS_OK) return Failed("INITIALIZE", status, err);

    // The LowText lives until the function returns, so the address stored in Value stays valid
    // through CONFIG and every scan. Without --options Value is 0.
    const LowText options(choice.options.value_or(""));
    info.Value = choice.options ? options.value() : 0;
    int code = 0;
    plat::LONG written = 0;
    if (const plat::HRESULT hr = module.Scan(QZSCAN_CONFIG, &info, 0, nullptr, &written); plat::FAILED(hr)) {
        code = Failed("CONFIG", static_cast<std::uint32_t>(written), err);
    } else {
        // SideFiles is created only after CONFIG succeeds, so a failed CONFIG leaves no files.
        SideFiles sides(choice.out, "kdx-qz-host");
        code = ScanImages(module, info, sides, out, err);
    }
    // The status from UNINITIALIZE is not checked; the code from the earlier steps is returned.
    module.ScanCommand(QZSCAN_UNINITIALIZE, &info, &status);
    return code;
}
