#pragma once
#include <atomic>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include "platform/base/unique_fd.h"
#include "platform/ipc/unix_listener.h"
#include "platform/usb/simulated_device_server.h"
#include "sim/classic_command_set.h"
#include "sim/kdx_command_set.h"
#include "sim/scripted_responder.h"
#include "sim/sim_scanner.h"

namespace sim {

// The daemon's scanner, served to the prefix's processes while plugged in, and steered through a control
// socket of its own in the prefix (controlSocket()), one text command per line, each answered with "ok" or
// "error <reason>":
//   plug | unplug | clear-faults | endless on|off | stale <hex> | interrupt <hex>
//   button short|long <number> [function]                        (a button report; simplex 2, duplex 3)
//   indicator <function>                 (the function 1 to 9 the indicator shows, as a person sets it)
//   reply <data-in hex or -> <status hex> [<data-out length>]     (appends a canned reply)
//   fault <op> <phase> <fault> [skip [times [bytes]]]
//   transfers                                                      (answers "ok <count>")
//   nvram            (answers "ok" and the NVRAM's counters and times as " <name>=<value>", as the host
//                     left them: pad simplex duplex flatbed roller multifeed jam sleep off)
//   lcd <slot> <file>           (the frames the LCD holds for the slot: a PNG, or the uploaded bytes for a
//                                name ending in ".bin"; "error no page" when none)
//   quit
// It answers as the KDX (its command set, duplex transfer mode 3 with 16-line blocks); a "reply" command
// or "scanner script" switches it to the canned replies (the script), "scanner kdx" or any of the
// scanning commands below back to the KDX. "family kdx|classic" chooses the command family the KDX
// speaks (the 12-byte family at first); both families share its paper, model and counters.
//   paper <adf|front|rear> <simplex|duplex> <count> | paper clear
//   jam|jam-exit|multifeed <sheet> | blank <sheet> <front|back>
//   lamp-warmup <reads> | background on|off | jpeg-files on|off | prerendered on|off
//   transfer-mode <mode> [<lines>] | crop <pixels> | strip-lines <lines>
// op: open control bulk-in bulk-out interrupt-in reset-pipe abort-pipe; phase: any command data status
// idle; fault: time-out disconnect access-denied stall short-read zero-length pending.
class DaemonHost final {
  public:
    explicit DaemonHost(Identity identity);
    ~DaemonHost();

    // Serves the scanner and opens the control socket: 0 or an errno value, EBUSY when another daemon
    // serves the same instance in this prefix.
    int start();
    // Runs one command line; the answer without its newline.
    std::string command(const std::string& line);
    // Blocks until "quit" or stop().
    void wait();
    void stop();

    SimScanner& scanner() { return *scanner_; }
    ScriptedResponder& script() { return *script_; }
    KdxCommandSet& commandSet() { return *kdx_; }
    ClassicCommandSet& classicCommandSet() { return *classic_; }
    const std::filesystem::path& controlSocket() const { return control_; }

  private:
    void controlLoop();
    void serveControl(plat::UnixConnection& peer);
    // A scanning command; none when `verb` is not one.
    std::optional<std::string> scanCommand(const std::string& verb, std::istream& in);
    // The "lcd" command.
    std::string lcdCommand(std::istream& in) const;
    // The "nvram" command's answer.
    std::string nvramAnswer() const;

    std::shared_ptr<ScriptedResponder> script_;
    // The KDX's command set in the family it speaks.
    std::shared_ptr<CommandResponder> kdxResponder() const;

    std::shared_ptr<KdxCommandSet> kdx_;
    std::shared_ptr<ClassicCommandSet> classic_;
    std::atomic<bool> classicFamily_{false};
    std::shared_ptr<SimScanner> scanner_;
    plat::SimulatedDeviceServer server_;
    std::filesystem::path control_;
    plat::UniqueFd instanceLock_;  // flock held while this daemon serves the instance
    plat::UnixListener listen_;
    plat::UniqueFd wake_;
    std::thread controlThread_;
    std::atomic<bool> quit_{false};
};

// The control socket of the daemon serving `identity` in the current prefix.
std::filesystem::path daemonControlSocket(const Identity& identity);

// Sends one command line to a daemon's control socket; the answer, or "error <reason>".
std::string sendDaemonCommand(const std::filesystem::path& controlSocket, const std::string& line);

}  // namespace sim
