/*
 * Runs the kdx-diag command line: runKdxDiag takes an optional leading --prefix, which it sets as
 * KDX_PREFIX in the process environment, then dispatches to features, level, emitter or tail.
 * features and level read and write per-feature level bits through the diagnostics configuration
 * functions. level and every emitter form that writes a path then call NotifyDiagConfigChanged, so
 * running sinks reread the configuration. tail reads the whole log, finds where records start (a
 * record's continuation lines begin with a tab), prints the last COUNT records, and with -f keeps
 * printing finished lines as the file grows. Exit codes are 0 for done, 1 when a call or file
 * refused, and 2 for bad usage.
 */
#include "tools/kdx-diag/diag_command.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include "platform/base/unique_fd.h"
#include "platform/base/utf.h"
#include "platform/files/virtual_path.h"
#include "support/diag_change_event.h"
#include "support/diag_config.h"
#include "support/emitter_library.h"
#include "tools/kdx-emitter/log_record.h"

namespace {

constexpr const char16_t* kDefaultApplication = u"Brantomel";
constexpr const char* kEmitterFile = "kdx-emitter.dll";

// Every malformed command ends here, and the returned 2 becomes the exit code.
int usage(std::ostream& err) {
    err << "usage: kdx-diag [--prefix DIR] features\n"
           "       kdx-diag [--prefix DIR] level [--app APPLICATION] MODULE FEATURE BITS\n"
           "       kdx-diag [--prefix DIR] emitter [PATH | --install [--from DIR]]\n"
           "       kdx-diag [--prefix DIR] tail [-n COUNT] [-f]\n";
    return 2;
}

// rc is the status returned by the configuration call, printed as a plain number, and the tool
// exits with 1.
int refused(std::ostream& err, const char* what, LONG rc) {
    err << "kdx-diag: " << what << " failed with error " << rc << "\n";
    return 1;
}

// Accepts decimal, or hex after 0x or 0X: "12" gives 12 and "0x1f" gives 31. from_chars must
// consume the whole text, and DWORD is unsigned, so "5a", "-1", a bare "0x" and values that
// overflow all give nullopt.
std::optional<DWORD> parseNumber(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    DWORD value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number from 0 to 7, or names joined by '+'.
std::optional<DWORD> parseBits(std::string_view text) {
    // A number above 7 is refused. Otherwise names are OR-ed together, so "error+information"
    // gives 1|4 = 5 and repeating a name changes nothing. "warning+" fails at the empty-tail
    // check, "+error" fails on its empty first name, and an empty text skips the loop and reaches
    // the final nullopt.
    if (const auto number = parseNumber(text)) return *number <= 7 ? number : std::nullopt;
    if (text == "none") return 0;
    DWORD bits = 0;
    while (!text.empty()) {
        const std::size_t plus = text.find('+');
        const std::string_view name = text.substr(0, plus);
        if (name == "error")
            bits |= 1;
        else if (name == "warning")
            bits |= 2;
        else if (name == "information")
            bits |= 4;
        else
            return std::nullopt;
        if (plus == std::string_view::npos) return bits;
        text.remove_prefix(plus + 1);
        if (text.empty()) return std::nullopt;
    }
    return std::nullopt;
}

// For each module, registered features are listed first with their configured level or "not set".
// Configured features that were never registered follow with a marker. levelOf is a linear search,
// so if a feature is configured twice the first entry wins.
int listFeatures(std::ostream& out, std::ostream& err) {
    std::vector<DiagModuleFeatures> modules;
    if (LONG rc = ReadDiagModules(modules)) return refused(err, "reading the configuration", rc);
    for (const DiagModuleFeatures& module : modules) {
        out << plat::toUtf8(module.application) << '\\' << plat::toUtf8(module.module) << '\n';
        auto levelOf = [&](const std::u16string& feature) -> std::optional<DWORD> {
            for (const DiagFeatureLevel& entry : module.configured)
                if (entry.feature == feature) return entry.level;
            return std::nullopt;
        };
        for (const std::u16string& feature : module.registered) {
            const auto level = levelOf(feature);
            out << "  " << plat::toUtf8(feature) << ": " << (level ? std::to_string(*level) : "not set")
                << '\n';
        }
        for (const DiagFeatureLevel& entry : module.configured) {
            if (std::find(module.registered.begin(), module.registered.end(), entry.feature) !=
                module.registered.end())
                continue;
            out << "  " << plat::toUtf8(entry.feature) << ": " << entry.level << " (not registered)\n";
        }
    }
    return 0;
}

void tellSinks(std::ostream& out) {
    const std::size_t told = NotifyDiagConfigChanged();
    // Prints "1 running sink told" for exactly one sink and the plural form for any other count,
    // including 0.
    out << told << (told == 1 ? " running sink" : " running sinks") << " told\n";
}

// --app is recognized only as the first two arguments, and exactly MODULE FEATURE BITS must
// follow. The application and module must pass IsDiagKeyName, while the feature only needs to be
// non-empty.
int setLevel(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::u16string application = kDefaultApplication;
    if (args.size() >= 2 && args[0] == "--app") {
        application = plat::toUtf16(args[1]);
        args = args.subspan(2);
    }
    if (args.size() != 3) return usage(err);
    const std::u16string module = plat::toUtf16(args[0]);
    const std::u16string feature = plat::toUtf16(args[1]);
    const auto bits = parseBits(args[2]);
    if (!bits || !IsDiagKeyName(application) || !IsDiagKeyName(module) || feature.empty()) return usage(err);
    if (LONG rc = WriteDiagFeatureLevel(application, module, feature, *bits))
        return refused(err, "writing the level", rc);
    // The level is written before the sinks are told, so when they reread the configuration they
    // see the new value.
    tellSinks(out);
    return 0;
}

std::filesystem::path ownFolder() {
    std::error_code ec;
    // If the link cannot be read, the returned path is empty, and the install then looks for the
    // library relative to the current directory.
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

int installEmitter(const std::filesystem::path& from, std::ostream& out, std::ostream& err) {
    const std::u16string folder = MakerLibraryFolder();
    // native is nullopt when the maker's folder is empty or has no native path in the prefix.
    const auto native = folder.empty() ? std::nullopt : plat::nativePath(folder);
    if (!native) {
        err << "kdx-diag: the maker's library folder is not in a prefix\n";
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(*native, ec);
    // The copy runs only if creating the folder succeeded, and either failure is reported with the
    // same message.
    if (!ec)
        std::filesystem::copy_file(from / kEmitterFile, *native / kEmitterFile,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        err << "kdx-diag: cannot install " << (from / kEmitterFile).string() << ": " << ec.message() << "\n";
        return 1;
    }
    // The registered path is the folder string with the file name appended directly, with no
    // separator added.
    const std::u16string path = folder + plat::toUtf16(kEmitterFile);
    if (LONG rc = WriteDiagEmitterPath(path)) return refused(err, "writing the emitter path", rc);
    out << plat::toUtf8(path) << '\n';
    tellSinks(out);
    return 0;
}

int emitter(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        // With no arguments the configured path is printed. If the store cannot be opened, an
        // empty line is printed and the command still succeeds.
        const std::unique_ptr<CDiagConfigStore> config = CDiagConfigStore::Open(kDefaultApplication);
        std::u16string path;
        if (config)
            if (LONG rc = config->GetEmitterPath(path)) return refused(err, "reading the emitter path", rc);
        out << plat::toUtf8(path) << '\n';
        return 0;
    }
    if (args[0] == "--install") {
        if (args.size() == 1) return installEmitter(ownFolder(), out, err);
        if (args.size() == 3 && args[1] == "--from") return installEmitter(args[2], out, err);
        return usage(err);
    }
    // A single argument other than --install is taken as the emitter path, as given.
    if (args.size() != 1) return usage(err);
    if (LONG rc = WriteDiagEmitterPath(plat::toUtf16(args[0])))
        return refused(err, "writing the emitter path", rc);
    tellSinks(out);
    return 0;
}

// Where the next record starts, for every record of `contents` (finished lines only).
std::vector<std::size_t> recordStarts(std::string_view contents) {
    // Lines beginning with a tab continue the record before them and are not counted as starts.
    // For example, "a\n\tb\nc\n" gives {0, 5}. A trailing line without a newline is never counted.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < contents.size();) {
        const std::size_t end = contents.find('\n', at);
        if (end == std::string_view::npos) break;
        if (contents[at] != '\t') starts.push_back(at);
        at = end + 1;
    }
    return starts;
}

// Prints what was added to the log after `offset` as it arrives; a log that shrank starts over.
[[noreturn]] void follow(const std::filesystem::path& file, std::uintmax_t offset, std::ostream& out) {
    // inotify is used only to wake the loop early. If inotify_init1 failed, the loop polls once a
    // second instead. The watch is added again each round, which keeps watching the same folder or
    // picks up a parent folder created later.
    const plat::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
    for (;;) {
        if (watch)
            ::inotify_add_watch(watch.get(), file.parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO);
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // A file smaller than the offset has shrunk, so reading starts again from its beginning.
        if (!ec && size < offset) offset = 0;
        if (!ec && size > offset) {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            std::string added(size - offset, '\0');
            in.read(added.data(), static_cast<std::streamsize>(added.size()));
            // Only complete lines are written. offset moves just past the last newline, so a
            // partial line is read again whole on a later round.
            const std::size_t complete = added.rfind('\n');
            if (complete != std::string::npos) {
                out.write(added.data(), static_cast<std::streamsize>(complete + 1));
                out.flush();
                offset += complete + 1;
            }
        }
        alignas(inotify_event) char events[4096];
        // Also wakes at least once a second, so a log made in a folder created meanwhile is found.
        if (!watch || ::read(watch.get(), events, sizeof events) <= 0) ::sleep(1);
    }
}

int tail(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    std::size_t count = 10;
    bool following = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-f") {
            following = true;
        } else if (args[i] == "-n" && i + 1 < args.size()) {
            // -n accepts the same decimal and hex forms as parseNumber.
            const auto n = parseNumber(args[++i]);
            if (!n) return usage(err);
            count = *n;
        } else {
            return usage(err);
        }
    }
    const auto file = plat::nativePath(kdx::diag::kLogFile);
    if (!file) {
        err << "kdx-diag: the diagnostics log is not in a prefix\n";
        return 1;
    }
    std::string contents;
    if (std::ifstream in(*file, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        contents = all.str();
    }
    // finished is the end of the last complete line. An unfinished last line is not printed, and
    // following starts from that offset.
    const std::size_t finished = contents.rfind('\n') == std::string::npos ? 0 : contents.rfind('\n') + 1;
    const std::vector<std::size_t> starts = recordStarts(contents);
    // With 12 records and a count of 10, printing starts at the third record. When the count
    // covers every record, printing starts at 0, which also includes any tab lines before the
    // first record.
    const std::size_t from = starts.size() > count ? starts[starts.size() - count] : 0;
    if (count > 0) out.write(contents.data() + from, static_cast<std::streamsize>(finished - from));
    out.flush();
    // follow never returns, so the return below is reached only without -f.
    if (following) follow(*file, finished, out);
    return 0;
}

}  // namespace

int runKdxDiag(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // --prefix is honoured only as the first two arguments. Anywhere later it falls through to
    // usage.
    if (args.size() >= 2 && args[0] == "--prefix") {
        ::setenv("KDX_PREFIX", args[1].c_str(), 1);
        args = args.subspan(2);
    }
    if (args.empty()) return usage(err);
    const std::string& command = args[0];
    const std::span<const std::string> rest = args.subspan(1);
    // features takes no further arguments, and anything extra is a usage error.
    if (command == "features" && rest.empty()) return listFeatures(out, err);
    if (command == "level") return setLevel(rest, out, err);
    if (command == "emitter") return emitter(rest, out, err);
    if (command == "tail") return tail(rest, out, err);
    return usage(err);
}
