// kdx-simd: serves one simulated KDX scanner to the processes of a prefix.
//
//   kdx-simd [--prefix DIR] [--instance NAME] [--serial TEXT|none] [--product HEX] [--config FILE]
//            [--paper "<adf|front|rear> <simplex|duplex> <count>"] [--family kdx|classic]
//            [--port <bus>-<port>[.<port>...]]
//
// --serial none gives a scanner whose device descriptor names no serial string. --port places the scanner
// in the prefix's simulated USB tree (default: the first free port of bus 1); ports on the way make
// simulated hubs. A malformed port, or one another daemon of the prefix holds, is refused (exit 2).
//
// --family chooses the command family the scanner speaks: kdx, the 12-byte vendor family (the default),
// or classic, the 6- and 10-byte family.
// The prefix is DIR, else $KDX_PREFIX, else ~/.kdx. The config file holds control commands, one per line
// (see the control socket's commands; '#' starts a comment), run before the scanner is served. Once
// served, the daemon prints "ready <control socket>" on standard output and runs until "quit" arrives on
// the control socket or it gets SIGTERM or SIGINT.

#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include "platform/base/utf.h"
#include "platform/usb/simulated_usb_ports.h"
#include "sim/daemon_host.h"

namespace {

sim::DaemonHost* g_host = nullptr;

void onSignal(int) {
    if (g_host) g_host->stop();  // writes to an eventfd: safe in a signal handler
}

int usage() {
    std::fprintf(
        stderr,
        "usage: kdx-simd [--prefix DIR] [--instance NAME] [--serial TEXT|none] [--product HEX] "
        "[--config FILE] [--paper \"<adf|front|rear> <simplex|duplex> <count>\"] [--family kdx|classic] "
        "[--port <bus>-<port>[.<port>...]]\n");
    return 2;
}

int refusePort(const std::string& port, const char* why) {
    std::fprintf(stderr, "kdx-simd: --port %s %s\n", port.c_str(), why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::Identity identity;
    std::string config, paper, family;
    std::optional<plat::UsbPortChain> port;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--prefix")
            ::setenv("KDX_PREFIX", value.c_str(), 1);
        else if (arg == "--instance")
            identity.instance = plat::toUtf16(value);
        else if (arg == "--serial")
            identity.serial = value == "none" ? std::u16string() : plat::toUtf16(value);
        else if (arg == "--port") {
            port = plat::parseUsbPortChain(value);
            if (!port)
                return refusePort(value,
                                  "is not <bus>-<port>[.<port>...] (numbers 1 to 255, at most 6 ports)");
        } else if (arg == "--product")
            identity.productId = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
        else if (arg == "--config")
            config = value;
        else if (arg == "--paper")
            paper = value;
        else if (arg == "--family" && (value == "kdx" || value == "classic"))
            family = value;
        else
            return usage();
    }

    sim::DaemonHost host(identity);
    if (!config.empty()) {
        std::ifstream file(config);
        if (!file) {
            std::fprintf(stderr, "kdx-simd: cannot read %s\n", config.c_str());
            return 1;
        }
        std::string line;
        int number = 0;
        while (std::getline(file, line)) {
            ++number;
            const std::string answer = host.command(line);
            if (answer.rfind("error", 0) == 0) {
                std::fprintf(stderr, "kdx-simd: %s:%d: %s\n", config.c_str(), number, answer.c_str());
                return 1;
            }
        }
    }
    if (!family.empty()) host.command("family " + family);
    if (!paper.empty()) {  // a stack to scan: the daemon answers as the KDX
        const std::string answer = host.command("paper " + paper);
        if (answer != "ok") {
            std::fprintf(stderr, "kdx-simd: --paper: %s\n", answer.c_str());
            return 1;
        }
    }
    plat::SimulatedPortClaim claim;  // held while the scanner is served
    if (const int err = plat::claimSimulatedPort(
            port, {identity.vendorId, identity.productId, identity.instance}, claim)) {
        if (err == EBUSY && port)
            return refusePort(plat::usbPortChainText(*port), "is in use by another kdx-simd of this prefix");
        std::fprintf(stderr, "kdx-simd: cannot take a USB port: %s\n", std::strerror(err));
        return 1;
    }
    if (int err = host.start()) {
        if (err == EBUSY)
            std::fprintf(stderr, "kdx-simd: another kdx-simd already serves instance %s in this prefix\n",
                         plat::toUtf8(identity.instance).c_str());
        else
            std::fprintf(stderr, "kdx-simd: cannot serve the scanner: %s\n", std::strerror(err));
        return 1;
    }
    g_host = &host;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::cout << "ready " << host.controlSocket().native() << std::endl;
    host.wait();
    g_host = nullptr;
    return 0;
}
