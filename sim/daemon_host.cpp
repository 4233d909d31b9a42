/*
 * Runs the simulated scanner as a daemon driven by text lines on a per-instance Unix control
 * socket. The constructor connects a scripted responder, the 12-byte KdxCommandSet and a
 * ClassicCommandSet that shares its core to a SimScanner, whose USB server listens only while the
 * scanner is plugged in. start() takes an exclusive lock file, opens the USB server and the
 * control listener, and starts the control thread; stop() sets quit_ and wakes that thread's poll
 * through an eventfd. Each connection is read one line at a time, and every line gets exactly one
 * "ok ..." or "error ..." line back.
 */
#include "sim/daemon_host.h"
#include <fcntl.h>
#include <sys/file.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include "platform/base/named_thread.h"
#include "platform/base/utf.h"
#include "platform/files/prefix.h"
#include "platform/graphics/png_file.h"
#include "sim/button_report.h"

namespace sim {
namespace {

// Each LCD pixel as a square of this many pixels in a written page.
constexpr int kLcdPngScale = 4;
// The byte of the button status record that holds the function the indicator shows.
constexpr std::size_t kIndicatorByte = 6;

// "0aFF" gives {0x0A, 0xFF}; "-" and "" both give no bytes and succeed; an odd length fails. On a
// bad digit it returns false with the bytes parsed so far still in `out`.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            value = value * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

// A view of the string's own storage, valid only while the string lives and stays unchanged.
std::span<const std::uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Leaves `out` unchanged when the word is not in the table, so the caller's default stays.
template <class E>
bool lookup(const std::map<std::string, E>& table, const std::string& word, E& out) {
    const auto it = table.find(word);
    if (it == table.end()) return false;
    out = it->second;
    return true;
}

// The words the fault verb accepts for a FaultRule's operation, phase and fault.
const std::map<std::string, Operation> kOperations = {{"open", Operation::Open},
                                                      {"control", Operation::Control},
                                                      {"bulk-in", Operation::BulkIn},
                                                      {"bulk-out", Operation::BulkOut},
                                                      {"interrupt-in", Operation::InterruptIn},
                                                      {"reset-pipe", Operation::ResetPipe},
                                                      {"abort-pipe", Operation::AbortPipe}};
const std::map<std::string, Phase> kPhases = {{"any", Phase::Any},
                                              {"command", Phase::Command},
                                              {"data", Phase::Data},
                                              {"status", Phase::Status},
                                              {"idle", Phase::Idle}};
const std::map<std::string, Fault> kFaults = {
    {"time-out", Fault::TimeOut}, {"disconnect", Fault::Disconnect}, {"access-denied", Fault::AccessDenied},
    {"stall", Fault::Stall},      {"short-read", Fault::ShortRead},  {"zero-length", Fault::ZeroLength},
    {"pending", Fault::Pending}};

}  // namespace

// A vendor of 0x1234 and product 0x0abc give "1234-0abc-" plus the instance as UTF-8, under the
// prefix's devices/sim-control directory.
std::filesystem::path daemonControlSocket(const Identity& identity) {
    char ids[16];
    std::snprintf(ids, sizeof(ids), "%04x-%04x-", identity.vendorId, identity.productId);
    return plat::prefixRoot() / "devices" / "sim-control" / (ids + plat::toUtf8(identity.instance));
}

// Sends the line with a newline, then reads one byte at a time until a newline, end of stream or
// an error; an empty answer is reported as an error.
std::string sendDaemonCommand(const std::filesystem::path& controlSocket, const std::string& line) {
    plat::UnixConnection daemon;
    if (plat::UnixConnection::connect(controlSocket, daemon) != 0) return "error cannot connect";
    const std::string request = line + "\n";
    if (daemon.send(asBytes(request)) != 0) return "error cannot send";
    std::string answer;
    std::uint8_t c;
    std::size_t got = 0;
    while (daemon.receive(std::span(&c, 1), got) == 0 && got == 1 && c != '\n')
        answer += static_cast<char>(c);
    return answer.empty() ? "error no answer" : answer;
}

// classic_ is built on kdx_'s core, so model and paper changes made through kdx_ reach both
// families.
DaemonHost::DaemonHost(Identity identity)
    : script_(std::make_shared<ScriptedResponder>()),
      kdx_(std::make_shared<KdxCommandSet>()),
      classic_(std::make_shared<ClassicCommandSet>(kdx_->core())),
      scanner_(std::make_shared<SimScanner>(identity, kdx_)),
      server_(scanner_),
      control_(daemonControlSocket(identity)) {
    // The daemon's model starts with this duplex transfer setting; the transfer-mode verb changes
    // it.
    kdx_->update([](Model& m) {
        m.duplexTransferMode = 3;
        m.duplexTransferValue = 16;
    });
    // The USB server follows the plug state: it listens on plug and stops on unplug. The listener
    // captures `this`, so the destructor clears it.
    scanner_->setPresenceListener([this](bool present) {
        if (present)
            server_.listen();
        else
            server_.unlisten();
    });
}

// The control thread is stopped and joined before the presence listener is cleared, so no callback
// runs into a dying object.
DaemonHost::~DaemonHost() {
    stop();
    if (controlThread_.joinable()) controlThread_.join();
    scanner_->setPresenceListener(nullptr);
    if (instanceLock_) ::unlink(control_.c_str());  // a daemon that never served leaves the socket alone
}

// Returns 0 or an errno-style code. The lock comes before any socket, so a second daemon of the
// instance fails with EBUSY before it touches the first one's sockets.
int DaemonHost::start() {
    std::error_code ec;
    std::filesystem::create_directories(control_.parent_path(), ec);
    if (ec) return ec.value();
    // Held for the daemon's life (the kernel drops it with the process): a second daemon of the instance
    // would otherwise take over this one's sockets and leave it unreachable when it exits.
    plat::UniqueFd lock(::open((control_.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock) return errno;
    // Without blocking, another daemon holding the lock shows as EWOULDBLOCK, reported as EBUSY.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    instanceLock_ = std::move(lock);
    if (int err = server_.listen()) return err;
    plat::UnixListener listener;
    // The control listener with a backlog of 4 pending connections.
    if (int err = plat::UnixListener::listen(control_, 4, listener)) return err;
    // The eventfd exists before the thread starts, so stop() can always wake its poll.
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!wake_) return errno;
    listen_ = std::move(listener);
    controlThread_ = plat::startNamedThread("kdx-simd-ctl", [this] { controlLoop(); });
    return 0;
}

// Callable from any thread, including the control thread through the quit verb. Before start()
// there is no eventfd and only the flag is set.
void DaemonHost::stop() {
    quit_ = true;
    if (wake_) {
        const std::uint64_t one = 1;
        // Writing 1 makes the eventfd readable, which ends the control thread's poll.
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
    }
}

void DaemonHost::wait() {
    if (controlThread_.joinable()) controlThread_.join();
}

// Polls the listener and the wake fd with no time-out. EINTR retries; any other poll error ends
// the loop. Connections are served one after another on this thread, so one client holds off the
// others until it disconnects.
void DaemonHost::controlLoop() {
    while (!quit_) {
        pollfd fds[2] = {{listen_.descriptor(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A readable wake fd ends the loop even when a connection is waiting too.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            plat::UnixConnection peer;
            if (listen_.accept(peer) == 0) serveControl(peer);
        }
    }
}

void DaemonHost::serveControl(plat::UnixConnection& peer) {
    std::string line;
    std::uint8_t c;
    std::size_t got = 0;
    while (peer.receive(std::span(&c, 1), got) == 0 && got == 1) {
        if (c != '\n') {
            // A line longer than 1 MiB closes the connection without an answer.
            if (line.size() > 1 << 20) return;
            line += static_cast<char>(c);
            continue;
        }
        const std::string answer = command(line) + "\n";
        line.clear();
        if (peer.send(asBytes(answer)) != 0) return;
        // Checked after the answer is sent, so "quit" is answered "ok" before the connection
        // closes.
        if (quit_) return;
    }
}

// The first word chooses the command. Unknown verbs are errors, while an empty line or one
// starting with '#' is answered "ok". Verbs not handled here are tried by scanCommand.
std::string DaemonHost::command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::vector<std::uint8_t> bytes;
    if (verb == "plug") {
        scanner_->plug();
    } else if (verb == "unplug") {
        scanner_->unplug();
    } else if (verb == "clear-faults") {
        scanner_->clearFaults();
    } else if (verb == "endless") {
        std::string onOff;
        in >> onOff;
        if (onOff != "on" && onOff != "off") return "error endless takes on or off";
        scanner_->setEndlessData(onOff == "on");
    } else if (verb == "stale" || verb == "interrupt") {
        std::string hex;
        in >> hex;
        // At least one byte is required, so "-", which parses as empty, is rejected.
        if (!parseHex(hex, bytes) || bytes.empty()) return "error bad bytes";
        if (verb == "stale")
            scanner_->queueStaleBytes(bytes);
        else
            scanner_->pushInterrupt(bytes);
    } else if (verb == "button") {
        std::string kind;
        unsigned number = 0, function = 0;
        in >> kind >> number;
        // The kind and a button number up to 255 are required; the function is optional, defaults
        // to 0 and must also fit a byte.
        if ((kind != "short" && kind != "long") || !in || number > 0xFF)
            return "error button takes short|long <number> [function]";
        if (!(in >> function)) function = 0;
        if (function > 0xFF) return "error button takes short|long <number> [function]";
        scanner_->pushInterrupt(buttonReport(kind == "long" ? Press::Long : Press::Short,
                                             {static_cast<std::uint8_t>(number)},
                                             static_cast<std::uint8_t>(function)));
    } else if (verb == "indicator") {
        unsigned function = 0;
        // Only functions 1 to 9 are accepted; the value goes into the indicator byte of the
        // model's button status record.
        if (!(in >> function) || function < 1 || function > 9)
            return "error indicator takes a function 1 to 9";
        kdx_->update([&](Model& m) { m.buttonStatus[kIndicatorByte] = static_cast<std::uint8_t>(function); });
    } else if (verb == "reply") {
        std::string dataHex, statusHex;
        std::uint32_t outLength = 0;
        in >> dataHex >> statusHex;
        // The output length is optional and defaults to 0. Each reply joins the script's queue,
        // and the scanner switches to the script.
        if (!(in >> outLength)) outLength = 0;
        std::vector<std::uint8_t> data, status;
        if (!parseHex(dataHex, data) || !parseHex(statusHex, status) || status.size() != 3)
            return "error reply takes <data hex or -> <3 status bytes hex> [out length]";
        CommandReply reply;
        reply.dataIn = std::move(data);
        std::copy(status.begin(), status.end(), reply.status.begin());
        reply.dataOutLength = outLength;
        script_->add(std::move(reply));
        scanner_->setResponder(script_);
    } else if (verb == "fault") {
        std::string op, phase, fault;
        // These values are only defaults; all three words must be found in the tables or the
        // command fails.
        FaultRule rule{Operation::Open, Phase::Any, Fault::TimeOut};
        in >> op >> phase >> fault;
        if (!lookup(kOperations, op, rule.op) || !lookup(kPhases, phase, rule.phase) ||
            !lookup(kFaults, fault, rule.fault))
            return "error fault takes <op> <phase> <fault> [skip [times [bytes]]]";
        std::uint32_t n;
        // The optional numbers are read in order and stop at the first missing one, since the
        // stream stays failed. A times value of 0 means kAlways.
        if (in >> n) rule.skip = n;
        if (in >> n) rule.times = n == 0 ? kAlways : n;
        if (in >> n) rule.bytes = n;
        scanner_->injectFault(rule);
    } else if (verb == "lcd") {
        return lcdCommand(in);
    } else if (verb == "transfers") {
        return "ok " + std::to_string(scanner_->transfers().size());
    } else if (verb == "nvram") {
        return nvramAnswer();
    } else if (verb == "quit") {
        stop();
    } else if (std::optional<std::string> answer = scanCommand(verb, in)) {
        return *answer;
    } else if (!verb.empty() && verb[0] != '#') {
        return "error unknown command " + verb;
    }
    return "ok";
}

// A ".bin" file gets the page's raw frames back to back; any other name gets a PNG with one
// picture per decoded frame, scaled by kLcdPngScale.
std::string DaemonHost::lcdCommand(std::istream& in) const {
    int slot = 0;
    std::string file;
    if (!(in >> slot >> file)) return "error lcd takes <slot> <file>";
    const auto page = kdx_->lcdPage(slot);
    if (!page) return "error no page";
    if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".bin") == 0) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const std::vector<std::uint8_t>& frame : *page)
            out.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
        return out.good() ? "ok" : "error cannot write " + file;
    }
    std::vector<plat::MonoBitmap> pictures;
    for (const std::vector<std::uint8_t>& frame : *page) {
        const auto pixels = decodeLcdFrame(frame);
        // Stops at the first frame that does not decode and names it counting from 1; no file is
        // written then.
        if (!pixels) return "error frame " + std::to_string(pictures.size() + 1) + " is not an LCD frame";
        plat::MonoBitmap& picture = pictures.emplace_back(kLcdWidth, kLcdHeight);
        for (int y = 0; y < kLcdHeight; ++y)
            for (int x = 0; x < kLcdWidth; ++x)
                picture.setInk(x, y, (*pixels)[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    }
    if (const int error = plat::writePng(file, pictures, kLcdPngScale))
        return "error cannot write " + file + ": " + std::strerror(error);
    return "ok";
}

std::string DaemonHost::nvramAnswer() const {
    // Reports a copy of the counters as "ok pad=N simplex=N ... off=N", in this fixed order.
    const Nvram n = kdx_->model().nvram;
    const std::pair<const char*, std::uint32_t> fields[] = {
        {"pad", n.padScans},         {"simplex", n.adfSimplexScans},  {"duplex", n.adfDuplexScans},
        {"flatbed", n.flatbedScans}, {"roller", n.rollerCount},       {"multifeed", n.multifeedCount},
        {"jam", n.jamCount},         {"sleep", n.powerSavingMinutes}, {"off", n.powerOffMinutes}};
    std::string answer = "ok";
    for (const auto& [name, value] : fields)
        answer += std::string(" ") + name + "=" + std::to_string(value);
    return answer;
}

// The responder of the current family: classic when the family verb chose it, the 12-byte set
// otherwise.
std::shared_ptr<CommandResponder> DaemonHost::kdxResponder() const {
    if (classicFamily_) return classic_;
    return kdx_;
}

// Returns nullopt only for verbs it does not know, so command() can report them as unknown. Every
// verb that succeeds reinstalls the current family's responder on its way out.
std::optional<std::string> DaemonHost::scanCommand(const std::string& verb, std::istream& in) {
    std::string word;
    std::uint32_t n = 0;
    const auto onOff = [&](bool& out) {
        if (!(in >> word) || (word != "on" && word != "off")) return false;
        out = word == "on";
        return true;
    };
    bool flag = false;
    if (verb == "scanner") {
        in >> word;
        if (word != "kdx" && word != "script") return "error scanner takes kdx or script";
        // "kdx" installs the current family's responder, which is the classic set when the family
        // is classic.
        scanner_->setResponder(word == "kdx" ? kdxResponder() : script_);
        return "ok";
    }
    if (verb == "family") {
        in >> word;
        if (word != "kdx" && word != "classic") return "error family takes kdx or classic";
        classicFamily_ = word == "classic";
        // Framing and responder change together, so blocks always reach the set that reads their
        // framing.
        scanner_->setFraming(classicFamily_ ? Framing::Classic : Framing::Vendor);
        scanner_->setResponder(kdxResponder());
        return "ok";
    }
    if (verb == "paper") {
        std::string rest;
        std::getline(in, rest);
        // "clear" is matched after any leading spaces; anything else must parse as a paper load.
        if (rest.find_first_not_of(' ') != std::string::npos &&
            rest.substr(rest.find_first_not_of(' ')) == "clear") {
            kdx_->paper([](PaperStack& p) { p.clear(); });
        } else {
            const std::optional<PaperLoad> load = parsePaperLoad(rest);
            if (!load) return "error paper takes <adf|front|rear> <simplex|duplex> <count>, or clear";
            kdx_->paper([&](PaperStack& p) { p.load(load->feed, load->duplex, load->count); });
        }
    } else if (verb == "jam" || verb == "jam-exit" || verb == "multifeed") {
        const SheetFault fault = verb == "jam"        ? SheetFault::Jam
                                 : verb == "jam-exit" ? SheetFault::JamAtExit
                                                      : SheetFault::MultiFeed;
        bool found = false;
        // Fails when no number follows or when the stack has no sheet with that number.
        if (in >> n) kdx_->paper([&](PaperStack& p) { found = p.setFault(n, fault); });
        if (!found) return "error " + verb + " takes the number of a sheet in the feeder";
    } else if (verb == "blank") {
        bool found = false;
        if (in >> n >> word && (word == "front" || word == "back"))
            kdx_->paper([&](PaperStack& p) { found = p.setBlank(n, word == "back"); });
        if (!found) return "error blank takes <sheet> <front|back>";
    } else if (verb == "lamp-warmup") {
        if (!(in >> n)) return "error lamp-warmup takes a count of status reads";
        kdx_->warmUpLamp(n);
    } else if (verb == "background" || verb == "jpeg-files" || verb == "prerendered") {
        if (!onOff(flag)) return "error " + verb + " takes on or off";
        kdx_->update([&](Model& m) {
            if (verb == "background")
                m.scan.backgroundRaster = flag;
            else if (verb == "prerendered")
                m.scan.prerendered = flag;
            else
                m.inquiry.extraAbilities =
                    static_cast<std::uint8_t>((m.inquiry.extraAbilities & ~1) | (flag ? 1 : 0));
        });
    } else if (verb == "transfer-mode") {
        std::uint32_t lines = 0;
        // The mode must fit a byte. Lines are optional; when missing, the old value stays, and a
        // value above 65535 is cut to 16 bits.
        if (!(in >> n) || n > 255) return "error transfer-mode takes <mode> [<lines>]";
        const bool withLines = static_cast<bool>(in >> lines);
        kdx_->update([&](Model& m) {
            m.duplexTransferMode = static_cast<std::uint8_t>(n);
            if (withLines) m.duplexTransferValue = static_cast<std::uint16_t>(lines);
        });
    } else if (verb == "crop" || verb == "strip-lines") {
        if (!(in >> n)) return "error " + verb + " takes a number";
        kdx_->update([&](Model& m) { (verb == "crop" ? m.scan.cropPixels : m.scan.stripLines) = n; });
    } else {
        return std::nullopt;
    }
    // Any change made here puts back the current family's responder, even one replaced by "scanner
    // script".
    scanner_->setResponder(kdxResponder());
    return "ok";
}

}  // namespace sim
