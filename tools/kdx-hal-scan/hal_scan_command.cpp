#include "tools/kdx-hal-scan/hal_scan_command.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "lld/contract/read_boundaries.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/call_deadline.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tools/kdx-hal-scan/ctrl_c_cancel.h"
#include "tools/kdx-hal-scan/device_key.h"
#include "tools/kdx-hal-scan/hal_connection.h"
#include "tools/kdx-hal-scan/scan_console.h"
#include "tools/kdx-hal-scan/sheet_buffers.h"
#include "tools/kdx-hal-scan/sheet_operation.h"
#include "tools/kdx-scan/scan_settings.h"
#include "tools/kdx-scan/side_files.h"

namespace {

using plat::HRESULT;

struct Options : ScanChoice {
    std::size_t instance = 0;
    std::filesystem::path out = "scans";
    plat::DWORD timeout = 10000;
    plat::LONG blockSize = SheetBuffers::kDefaultBlockSize;
    plat::LONG blockCount = SheetBuffers::kDefaultBlockCount;
};

// A whole decimal number in [minimum, maximum].
template <class Number>
bool parseNumber(const std::string& text, Number minimum, Number maximum, Number& value) {
    Number parsed{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

std::optional<Options> parse(std::span<const std::string> args, std::ostream& err) {
    Options o;
    const bool parsed = ParseScanOptions(args, o, [&](const std::string& name, const std::string& value) {
        if (name == "--prefix") {
            ::setenv("KDX_PREFIX", value.c_str(), 1);
            return true;
        }
        if (name == "--out") {
            o.out = value;
            return true;
        }
        return name == "--instance"
                   ? parseNumber<std::size_t>(value, 0, ZRNHALInstanceTable.size() - 1, o.instance)
               : name == "--timeout"    ? parseNumber<plat::DWORD>(value, 0, 0xFFFFFFFF, o.timeout)
               : name == "--block-size" ? parseNumber<plat::LONG>(value, 1, 0x7FFFFFFF, o.blockSize)
               : name == "--blocks"     ? parseNumber<plat::LONG>(value, 1, 0x7FFFFFFF, o.blockCount)
                                        : false;
    });
    if (!parsed || !ScanChoiceHolds(o, "kdx-hal-scan", err)) return std::nullopt;
    return o;
}

std::string text(std::u16string_view wide) {
    return plat::toUtf8(wide);
}

// The text of an element of a driver document, without the CDATA section around it.
std::u16string plainText(std::u16string_view doc, std::u16string_view name) {
    std::u16string value = elementText(doc, name);
    if (value.starts_with(u"<![CDATA[") && value.ends_with(u"]]>"))
        value = value.substr(9, value.size() - 12);
    return value;
}

// The driver's error codes that mean the paper, not the scanner: a jam (2, 8), an open cover (4), no
// documents (7), a multifeed (10).
bool isPaperError(long code) {
    return code == 2 || code == 4 || code == 7 || code == 8 || code == 10;
}

// The apartment of the main thread, for the life of the job.
class Apartment final {
  public:
    Apartment() : hr_(plat::CoInitializeEx(nullptr, plat::COINIT_MULTITHREADED)) {}
    ~Apartment() {
        if (plat::SUCCEEDED(hr_)) plat::CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    HRESULT result() const { return hr_; }

  private:
    const HRESULT hr_;
};

// One job through the HAL's in-process module, in the order of the framework's calls. Every failure is said
// once, where it is decided; the objects' destructors clean up in reverse order of their making.
// Both classes of a device key are registered by the installer.
constexpr const char* kNotRegistered = " (not registered: kdx-install registers it)";
constexpr const char* kFrameworkMissing = " (are the framework modules installed? kdx-install installs them)";

// What a failed activation says beyond its code: a damaged registry and where it is, the advice `missing`
// when the class is not registered, else `otherwise`.
std::string activationAdvice(HRESULT hr, const char* missing, const char* otherwise) {
    if (hr == plat::HRESULT_FROM_WIN32(plat::ERROR_BADDB))
        return " (the registry " + plat::registryDatabasePath().string() + " is damaged)";
    return hr == plat::REGDB_E_CLASSNOTREG ? missing : otherwise;
}

class HalScan final {
  public:
    HalScan(const Options& options, ScanConsole& console) : o_(options), console_(console) {}

    int run() {
        if (const HRESULT hr = apartment_.result(); plat::FAILED(hr))
            return fail("cannot enter the multithreaded apartment: " + hresultText(hr));
        if (const HRESULT hr = cancel_.install(); plat::FAILED(hr))
            return fail("cannot create the framework's cancel status: " + hresultText(hr) +
                        activationAdvice(hr, kFrameworkMissing, kFrameworkMissing));
        // The time given counts from the first call: connecting, describing and locking must all be done by
        // then, wherever the service holds the calls back.
        if (o_.timeout != plat::INFINITE) {
            deadline_ = plat::CallDeadline::Clock::now() + std::chrono::milliseconds(o_.timeout);
            bound_.emplace(deadline_);
        }
        if (const int code = connect()) return code;
        if (const int code = describeScanner()) return code;
        if (cancel_.cancelled()) return cancelled();
        if (const int code = lock()) return code;
        bound_.reset();
        if (cancel_.cancelled()) return cancelled();
        if (const int code = sendSettings()) return code;
        if (const int code = makeBuffers()) return code;
        return readJob();
    }

  private:
    int fail(const std::string& line) {
        console_.complain(line);
        return kHalScanFailed;
    }
    int inUse() {
        console_.complain("scanner in use");
        return kHalScanInUse;
    }
    // A failed call: "scanner in use" for 170 and for a call the service did not answer within the time
    // given, else the call's failure.
    int failed(const std::string& what, HRESULT hr) {
        return hr == ZRNHAL_RESULT_BUSY || hr == plat::RPC_E_TIMEOUT
                   ? inUse()
                   : fail(what + " failed: " + hresultText(hr));
    }
    // Before the first Produce nothing runs at the scanner; after it, the module cancelled there.
    int cancelled() {
        console_.say("cancelled after " + std::to_string(sheets_) + " sheet(s)");
        return kHalScanCancelled;
    }

    // The scanner's device key names both classes: the in-process one, created here, and the service's,
    // which the in-process object creates in its local server on code 14.
    int connect() {
        const std::u16string clsid = ZRNHALInstanceTable[o_.instance].HAL_CLSID;
        const std::string name = "ZRNHALKDX_" + std::to_string(o_.instance) + " " + text(clsid);
        const std::optional<ScannerDeviceKey> key = FindScannerDeviceKey(*plat::parseGuid(clsid));
        if (!key)
            return fail("no scanner's device key names " + name + " (kdx-install installs the scanner)");
        device_ = *key;
        const std::string inProc =
            "the in-process class " + text(key->inProcClassId) + " of the device key " + text(key->name);
        const std::optional<plat::CLSID> inProcClass = plat::parseGuid(key->inProcClassId);
        if (!inProcClass) return fail(inProc + " is not a class id (INPROC_CLSID)");
        if (const HRESULT hr = hal_.create(*inProcClass); plat::FAILED(hr)) {
            return fail("cannot create " + inProc + " in this process: " + hresultText(hr) +
                        activationAdvice(hr, kNotRegistered, ""));
        }
        const HRESULT hr = hal_.open(key->halClassId);
        if (hr == plat::RPC_E_TIMEOUT) return inUse();
        if (HalConnection::serviceNotCreated(hr)) {
            return fail("cannot create " + name + " in its local server: " + hresultText(hr) +
                        activationAdvice(hr, kNotRegistered, " (its server did not start)"));
        }
        console_.say("connected to " + name);
        if (hr != plat::S_OK) return failed("connecting to the scanner (code 14)", hr);
        return 0;
    }

    int describeScanner() {
        // The in-process object answers code 0 itself, with the service classes: the scanner is the one its
        // device key names.
        console_.say("scanner " + text(device_.symbolicName));
        std::u16string info;
        if (const HRESULT hr = hal_.control(ZRNHAL_CC_INFO, {}, &info); hr != plat::S_OK)
            return failed("reading the scanner's information (code 4)", hr);
        console_.say(text(plainText(info, u"ScannerModel")) + ", serial number " +
                     text(plainText(info, u"SerialNumber")) + ", firmware " +
                     text(plainText(info, u"FirmwareVersion")));
        std::string counters;
        for (const char16_t* counter :
             {u"PadScanCount", u"RollerScanCount", u"ADFCount", u"ADFSimplexCount", u"ADFDuplexCount",
              u"ADFMultifeedCount", u"ADFJamCount", u"FlatbedScanCount", u"ClearRollerScanCount"}) {
            const std::u16string value = plainText(info, counter);
            if (!value.empty())
                counters += (counters.empty() ? "" : ", ") + text(counter) + " " + text(value);
        }
        console_.say("counters: " + counters);
        return 0;
    }

    int lock() {
        plat::DWORD left = o_.timeout;
        if (bound_) {
            const auto rest =
                std::chrono::ceil<std::chrono::milliseconds>(deadline_ - plat::CallDeadline::Clock::now());
            left = static_cast<plat::DWORD>(std::max<long long>(rest.count(), 0));
        }
        if (const HRESULT hr = hal_.lock(left); hr != plat::S_OK) return failed("locking the scanner", hr);
        console_.say("scanner locked");
        return 0;
    }

    int sendSettings() {
        std::u16string ignored;
        if (const HRESULT hr = hal_.control(ZRNHAL_CC_GET_SUPPORTED, {}, &ignored); hr != plat::S_OK)
            return failed("reading the device description (code 6)", hr);
        // A source module's place in the pipeline: no module before it, the pipeline's cancel status.
        const HRESULT hr = hal_.configure(ScanSettingsDocument(o_), cancel_.status());
        if (hr == ZRNHAL_RESULT_LLD_FAILED) {
            // Refused, or taken with values adjusted: no document says which, so the scan goes on with what
            // the scanner reads back.
            std::u16string current;
            const HRESULT read = hal_.control(ZRNHAL_CC_GET_CURRENT, {}, &current);
            console_.complain(
                "warning: the scanner refused the settings or adjusted them (12); it reads back " +
                (read == plat::S_OK ? text(current) : "nothing: " + hresultText(read)));
        } else if (hr != plat::S_OK) {
            return failed("sending the settings (Configure, code 8)", hr);
        }
        return 0;
    }

    // The metadata buffer is the in-process module's, made by Configure.
    int makeBuffers() {
        if (const HRESULT hr = buffers_.create(o_.blockSize, o_.blockCount); plat::FAILED(hr))
            return fail("creating the raster blocks failed: " + hresultText(hr));
        if (const HRESULT hr = hal_.nameBuffer(buffers_.rasterName(), buffers_.rasterSize());
            hr != plat::S_OK)
            return failed("naming the raster buffer to the service (CreateMMFile, code 20)", hr);
        console_.say("raster buffer " + text(buffers_.rasterName()) + " (" + std::to_string(o_.blockCount) +
                     " blocks of " + std::to_string(o_.blockSize) + " bytes)");
        return 0;
    }

    int readJob() {
        std::error_code ec;
        std::filesystem::create_directories(o_.out, ec);
        SideFiles files(o_.out, "kdx-hal-scan");
        std::size_t sheetPieces = 0;
        SheetOperation sheetOperation;
        // A cancel is the module's to find once its read returned: it cancels at the scanner (code 11), so
        // the job does not ask before a read.
        for (plat::LONG level = 0; level < static_cast<plat::LONG>(ZRNHAL_BOUNDARY_JOB);) {
            if (const HRESULT hr = buffers_.clear(); plat::FAILED(hr))
                return fail("emptying the raster blocks failed: " + hresultText(hr));
            const HRESULT hr = hal_.produce(buffers_.payload());
            if (hr == plat::E_ABORT && cancel_.cancelled()) {
                console_.say("the running read was cancelled at the scanner (code 11): " + hresultText(hr));
                return cancelled();
            }
            const std::u16string operation = buffers_.metadata();
            if (hr != plat::S_OK) return readFailed(hr, operation);
            if (const HRESULT got = buffers_.sessionLevel(level); plat::FAILED(got))
                return fail("reading the session level failed: " + hresultText(got));
            std::ostringstream problems;
            std::size_t pieces = 0;
            if (!buffers_.writeBlocks(files, pieces, problems)) {
                console_.complainAsIs(problems.str());
                return kHalScanFailed;
            }
            sheetPieces += pieces;
            sheetOperation.add(operation);
            if (const HRESULT got = keepBackground(); plat::FAILED(got))
                return fail("reading the background data failed: " + hresultText(got));
            // Blocks too few for the sheet end the Read before the sheet ends; the next one goes on with it.
            // Blocks too small for any of the driver's reads would never end it.
            if (level < static_cast<plat::LONG>(ZRNHAL_BOUNDARY_PAGE)) {
                if (pieces == 0)
                    return fail("the raster blocks of " + std::to_string(o_.blockSize) +
                                " bytes are too small for the scanner's reads");
                continue;
            }
            // The read that only reports the end of the job brings no sheet.
            const std::u16string document = sheetOperation.take();
            if (sheetPieces == 0) continue;
            sheetPieces = 0;
            if (!files.endSides(problems, document)) {
                console_.complainAsIs(problems.str());
                return kHalScanFailed;
            }
            console_.say("sheet " + std::to_string(++sheets_) + " read");
            std::ostringstream said;
            files.say(said);
            console_.sayAsIs(said.str());
            if (!writeBackground()) return kHalScanFailed;
        }
        console_.say(std::to_string(sheets_) + " sheet(s), images and documents in " + o_.out.string());
        return kHalScanFinished;
    }

    // The error Result the service put into `Operation`, or the call's own failure.
    int readFailed(HRESULT hr, const std::u16string& operation) {
        const std::string sheet = "reading sheet " + std::to_string(sheets_ + 1);
        const std::size_t at = operation.rfind(u"<ErrorCode>");
        if (at == std::u16string::npos) return failed(sheet, hr);
        const std::u16string_view error = std::u16string_view(operation).substr(at);
        const std::u16string code = elementText(error, u"ErrorCode");
        console_.complain(sheet + " failed: ErrorCode " + text(code) + ": " +
                          text(elementText(error, u"Description")));
        return isPaperError(std::strtol(text(code).c_str(), nullptr, 10)) ? kHalScanPaperError
                                                                          : kHalScanFailed;
    }

    // The background data of the sheet's sides, as the module split the service's record by its side
    // kind: the service sends it with one Read of a sheet.
    HRESULT keepBackground() {
        std::span<const plat::BYTE> front, back;
        const HRESULT hr = buffers_.background(front, back);
        if (!front.empty()) frontBackground_.assign(front.begin(), front.end());
        if (!back.empty()) backBackground_.assign(back.begin(), back.end());
        return hr;
    }
    bool writeBackground() {
        for (auto& [side, bytes] :
             {std::pair{"front", &frontBackground_}, std::pair{"back", &backBackground_}}) {
            if (bytes->empty()) continue;
            const std::filesystem::path path =
                o_.out / ("page-" + std::to_string(sheets_) + "-" + side + ".background");
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes->data()),
                       static_cast<std::streamsize>(bytes->size()));
            if (!file) {
                console_.complain("cannot write " + path.string());
                return false;
            }
            console_.say(path.string() + " (" + std::to_string(bytes->size()) + " bytes of background data)");
            bytes->clear();
        }
        return true;
    }

    const Options& o_;
    ScanConsole& console_;
    Apartment apartment_;
    CtrlCCancel cancel_{console_};
    SheetBuffers buffers_;         // released after the connection let go of its name
    HalConnection hal_{console_};  // cleans up first
    // The time the connecting, describing and locking calls must be done by; gone before the clean-up.
    plat::CallDeadline::Clock::time_point deadline_{};
    std::optional<plat::CallDeadline> bound_;
    ScannerDeviceKey device_;
    int sheets_ = 0;
    std::vector<plat::BYTE> frontBackground_, backBackground_;
};

}  // namespace

int runKdxHalScan(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const std::optional<Options> options = parse(args, err);
    if (!options) {
        err << "usage: kdx-hal-scan [--prefix DIR] [--instance N] [--out DIR] [--source adf|tray|rear] "
               "[--mode color|gray|lineart] [--resolution DPI] [--duplex] [--jpeg] [--timeout MS] "
               "[--block-size BYTES] [--blocks COUNT]\n";
        return kHalScanUsage;
    }
    ScanConsole console(out, err);
    return HalScan(*options, console).run();
}
