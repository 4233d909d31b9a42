/*
 * Turns kdx-qz-host's arguments into a Command, finds a class id and creates that class in process
 * through COM, then hands the module to PrintModuleInfo or ScanWithModule. The class comes from
 * the --progid ProgID when one is given; otherwise it is the first CLSID in HKCR\CLSID that has
 * the hardware-module category under "Implemented Categories". runKdxQzHost is the entry: a parse
 * failure prints kUsage and returns 2 before COM is started. Otherwise COM runs around Run, which
 * returns 1 with a message on `err` when no class is found or creation fails.
 */
#include "tools/kdx-qz-host/qz_host_command.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/class_objects.h"
#include "platform/registry/unique_key.h"
#include "tools/kdx-qz-host/qz_host.h"

namespace {

// Printed to `err` whenever Parse rejects the arguments.
constexpr char kUsage[] =
    "usage: kdx-qz-host [--progid PROGID] info | scan [--duplex] [--mode bw|gray|color] [--jpeg] "
    "[--resolution N] [--options TEXT] [--out DIR]\n";

struct Command {
    std::optional<std::string> progId;
    bool scan = false;
    QzScanChoice choice;
};

// The whole text must be a decimal number that fits in 32 bits and is above zero. For example
// "300" gives 300, while "0", "-5", "300dpi", "" and anything past 2147483647 give nullopt.
// from_chars also refuses a leading '+' or whitespace.
std::optional<std::int32_t> PositiveNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// Gives nullopt for any argument list that does not match kUsage exactly. "info" must be the last
// word. Options after "scan" may come in any order, and a repeated option keeps its last value.
std::optional<Command> Parse(std::span<const std::string> args) {
    Command command;
    std::size_t i = 0;
    // --progid is recognised only as the first pair and only with a word after it. A lone
    // "--progid" reaches the command check below and fails there.
    if (i + 1 < args.size() && args[i] == "--progid") {
        command.progId = args[i + 1];
        i += 2;
    }
    if (i >= args.size()) return std::nullopt;
    // Trailing words after "info" make the whole line invalid instead of being ignored.
    if (args[i] == "info") return i + 1 == args.size() ? std::optional(command) : std::nullopt;
    if (args[i] != "scan") return std::nullopt;
    command.scan = true;
    QzScanChoice& choice = command.choice;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--duplex") {
            choice.duplex = true;
        } else if (arg == "--jpeg") {
            choice.jpeg = true;
        } else if (i + 1 >= args.size()) {
            return std::nullopt;
        } else if (arg == "--mode") {
            const std::string& mode = args[++i];
            if (mode == "bw")
                choice.mode = QZSCANMODE_BITONAL;
            else if (mode == "gray")
                choice.mode = QZSCANMODE_GREY;
            else if (mode == "color")
                choice.mode = QZSCANMODE_COLOR;
            else
                return std::nullopt;
        } else if (arg == "--resolution") {
            // A resolution that is not a positive number rejects the command line; it is never
            // silently dropped.
            choice.resolution = PositiveNumber(args[++i]);
            if (!choice.resolution) return std::nullopt;
        } else if (arg == "--options") {
            choice.options = args[++i];
        } else if (arg == "--out") {
            choice.out = args[++i];
        } else {
            return std::nullopt;
        }
    }
    return command;
}

// The first class registered with the hardware-module category, in key order.
std::optional<plat::CLSID> CategoryClass() {
    // Walks the subkeys of HKCR\CLSID by index. Any nonzero result from opening or enumerating,
    // including the end of the list or a name longer than 255 characters, ends the search with
    // nullopt.
    plat::UniqueKey classes;
    if (plat::RegOpenKeyExW(plat::HKEY_CLASSES_ROOT, u"CLSID", 0, plat::KEY_READ, classes.out()) != 0)
        return std::nullopt;
    const std::u16string category = u"\\Implemented Categories\\" + plat::guidToString(CATID_QZ4Module);
    for (plat::DWORD index = 0;; ++index) {
        char16_t name[256];
        plat::DWORD length = 256;
        if (plat::RegEnumKeyExW(classes.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != 0)
            return std::nullopt;
        plat::UniqueKey implemented;
        const std::u16string path = std::u16string(name, length) + category;
        // A class without the category key is skipped rather than ending the search.
        if (plat::RegOpenKeyExW(classes.get(), path.c_str(), 0, plat::KEY_READ, implemented.out()) != 0)
            continue;
        // A matching key whose name does not parse as a GUID also keeps the search going.
        if (auto clsid = plat::parseGuid(std::u16string_view(name, length))) return clsid;
    }
}

int Run(const Command& command, std::ostream& out, std::ostream& err) {
    plat::CLSID clsid{};
    // A given ProgID takes precedence, and no category search is made then, even if the ProgID
    // fails to resolve.
    if (command.progId) {
        const std::u16string progId = plat::toUtf16(*command.progId);
        if (const plat::HRESULT hr = plat::CLSIDFromProgID(progId.c_str(), &clsid); plat::FAILED(hr)) {
            err << "kdx-qz-host: no class for " << *command.progId << " (" << HresultText(hr) << ")\n";
            return 1;
        }
    } else if (const auto found = CategoryClass()) {
        clsid = *found;
    } else {
        err << "kdx-qz-host: no hardware module is registered\n";
        return 1;
    }
    plat::ComPtr<IHardwareInterface> module;
    // Only an in-process server is asked for, so the module runs inside this tool's process.
    if (const plat::HRESULT hr = plat::CoCreateInstance(clsid, nullptr, plat::CLSCTX_INPROC_SERVER,
                                                        IID_IHardwareInterface, module.outVoid());
        plat::FAILED(hr)) {
        err << "kdx-qz-host: cannot create " << plat::toUtf8(plat::guidToString(clsid)) << " ("
            << HresultText(hr) << ")\n";
        return 1;
    }
    // The ComPtr releases the module when Run returns, before runKdxQzHost calls CoUninitialize.
    return command.scan ? ScanWithModule(*module.get(), command.choice, out, err)
                        : PrintModuleInfo(*module.get(), out);
}

}  // namespace

// 16 bytes hold "0x", eight hex digits and the terminator. The unsigned cast prints a failing,
// negative HRESULT as its raw bits.
std::string HresultText(plat::HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

int runKdxQzHost(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    const auto command = Parse(args);
    if (!command) {
        err << kUsage;
        return 2;
    }
    // The application's thread is a single-threaded apartment, as the module's class expects.
    plat::CoInitializeEx(nullptr, plat::COINIT_APARTMENTTHREADED);
    const int code = Run(*command, out, err);
    // Runs after Run has released the module, so its in-process library is no longer in use.
    plat::CoFreeUnusedLibraries();
    plat::CoUninitialize();
    return code;
}
