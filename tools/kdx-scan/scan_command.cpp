/*
 * Runs one scan job through a driver library the way the service would. It parses the options,
 * loads the library, and takes the first scanner path from the list document. It then opens, locks
 * and configures the device and reads blocks until the job boundary, passing each block to
 * SideFiles, which writes the sides as files. Once the open succeeds, OpenDevice unlocks and
 * closes the device on every exit. The device-present event is created only when no process
 * already has one under that name, and it is held for the whole run.
 */
#include "tools/kdx-scan/scan_command.h"

#include <cstdlib>
#include <filesystem>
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
#include "tools/kdx-scan/side_files.h"

namespace {

using plat::BOOL;
using plat::BSTR;
using plat::BYTE;
using plat::DWORD;
using plat::FALSE;
using plat::TRUE;

// One read fills at most 1 MiB; a larger side arrives in several blocks.
constexpr std::size_t kBlockCapacity = 1 << 20;

// Adds the driver path and the output folder to the scan choices that ParseScanOptions fills.
struct Options : ScanChoice {
    std::u16string driver = u"C:\\Program Files\\Brantomel\\KDX\\KDXJ.dll";
    std::filesystem::path out = "scans";
};

std::optional<Options> parse(std::span<const std::string> args, std::ostream& err) {
    Options o;
    // The callback takes the options ParseScanOptions does not know; returning false there makes
    // the whole parse fail.
    const bool parsed = ParseScanOptions(args, o, [&](const std::string& name, const std::string& value) {
        if (name == "--prefix")
            ::setenv("KDX_PREFIX", value.c_str(), 1);
        else if (name == "--driver")
            o.driver = plat::toUtf16(value);
        else if (name == "--out")
            o.out = value;
        else
            return false;
        return true;
    });
    if (!parsed || !ScanChoiceHolds(o, "kdx-scan", err)) return std::nullopt;
    return o;
}

// The driver library's calls, each failure said on `err`.
class Driver {
  public:
    explicit Driver(const std::u16string& path) : path_(plat::toUtf8(path)), library_(path) {}

    // False with the reason on `err` when the library did not load or lacks its exports.
    bool loaded(std::ostream& err) const {
        if (library_.Loaded()) return true;
        // ERROR_PROC_NOT_FOUND means the file loaded but lacks an export, which is reported
        // separately from a failed load.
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
        // A nonzero return from the library's Control is success; on failure, its result document,
        // if any, is printed.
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

// Unlock and close errors go to a discarded stream, because by the time the destructor runs the
// run's outcome is already decided.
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
    // The path is the text between "<![CDATA[" (nine characters) and the next "]]>".
    const std::u16string path = listText.substr(cdata + 9, listText.find(u"]]>", cdata) - cdata - 9);
    out << "kdx-scan: scanner " << plat::toUtf8(path) << "\n";

    plat::UniqueHandle present;
    // Only a path that yields an event name takes part; opening the event first shows whether some
    // process already announces the scanner.
    if (const auto name = devicePresentEventName(path)) {
        const plat::UniqueHandle announced(plat::OpenEventW(plat::SYNCHRONIZE, FALSE, name->c_str()));
        if (!announced) {
            // The event is manual-reset and created signaled, so it reads as present until
            // `present` closes it at return.
            present.reset(plat::CreateEventW(nullptr, TRUE, TRUE, name->c_str()));
            if (!present) {
                err << "kdx-scan: cannot create the scanner's device-present event: GetLastError="
                    << plat::GetLastError() << "\n";
                return 1;
            }
            out << "kdx-scan: no service announces the scanner; kdx-scan holds its device-present event\n";
        }
    }

    // Declared after driver and present, so the device is unlocked and closed before either of
    // them is released.
    OpenDevice device{driver};
    std::size_t handleSize = sizeof device.handle;
    // The driver writes the new device handle into device.handle; from here on, the destructor
    // cleans up.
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
    // A failure to create the folder is ignored here and surfaces when SideFiles writes.
    std::filesystem::create_directories(o.out, ec);
    std::vector<BYTE> buffer(kBlockCapacity);
    SideFiles job(o.out, "kdx-scan");
    int sheets = 0;
    // Each read sets boundary for the block it returned; the loop ends after the block that
    // carries the job boundary.
    for (DWORD boundary = 0; boundary != ZRNHAL_BOUNDARY_JOB;) {
        std::size_t size = buffer.size();
        plat::Bstr meta;
        if (!driver.read(device.handle, buffer.data(), &size, meta.out(), &boundary)) {
            // The sides read before the failure are kept; the failure still ends the run.
            job.say(out);
            err << "kdx-scan: reading failed: " << (meta.get() ? plat::toUtf8(meta.get()) : "") << "\n";
            return 1;
        }
        std::u16string metadata = meta.get() ? meta.get() : u"";
        const SideFormat format = SideFormatOf(metadata);
        // The last argument tells SideFiles whether the side ends with this block: any boundary
        // other than the block boundary closes it.
        if (!job.add({buffer.data(), size}, format, std::move(metadata), boundary != ZRNHAL_BOUNDARY_BLOCK,
                     err)) {
            job.say(out);
            return 1;
        }
        // A page boundary completes a sheet; a job boundary counts one only if it carried data, so
        // an empty final read adds no sheet.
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
    // Any unknown, incomplete or conflicting option gives the usage line and exit 2.
    if (!options) {
        err << "usage: kdx-scan [--prefix DIR] [--driver PATH] [--out DIR] [--source adf|tray|rear] "
               "[--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg]\n";
        return 2;
    }
    return scan(*options, out, err);
}
