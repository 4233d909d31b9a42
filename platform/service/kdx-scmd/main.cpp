// kdx-scmd: the service manager of one prefix.
//
//   kdx-scmd [--prefix DIR] [--handler-bound MS]
//
// The prefix is DIR, else $KDX_PREFIX, else ~/.kdx. It runs under the account that owns the prefix, one
// per prefix; once it listens it prints "ready <socket>" on standard output and runs until SIGTERM or
// SIGINT, then exits 0. --handler-bound shortens how long a control waits for a service's handler before
// it answers 1053 (30 s), for tests of that answer.

#include <signal.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include "platform/files/prefix.h"
#include "platform/service/manager_daemon.h"

namespace {

plat::ManagerDaemon* g_daemon = nullptr;

void onSignal(int) {
    if (g_daemon) g_daemon->stop();
}

int usage() {
    std::fprintf(stderr, "usage: kdx-scmd [--prefix DIR] [--handler-bound MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    plat::ManagerDaemon daemon;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--prefix") {
            ::setenv("KDX_PREFIX", value, 1);
        } else if (arg == "--handler-bound") {
            char* end = nullptr;
            errno = 0;
            const unsigned long ms = std::strtoul(value, &end, 10);
            if (errno || end == value || *end || ms == 0 || ms > 0xFFFFFFFFul || value[0] == '-')
                return usage();
            daemon.setHandlerBound(static_cast<plat::DWORD>(ms));
        } else {
            return usage();
        }
    }
    const std::string prefix = plat::prefixRoot().native();
    if (int err = daemon.start()) {
        if (err == EBUSY)
            std::fprintf(stderr, "kdx-scmd: a service manager already runs in %s\n", prefix.c_str());
        else if (err == EPERM)
            std::fprintf(
                stderr, "kdx-scmd: %s belongs to another account; run kdx-scmd as the account that owns it\n",
                prefix.c_str());
        else
            std::fprintf(stderr, "kdx-scmd: cannot serve %s: %s\n", prefix.c_str(), std::strerror(err));
        return 1;
    }
    g_daemon = &daemon;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::cout << "ready " << daemon.socketPath().native() << std::endl;
    daemon.run();
    g_daemon = nullptr;
    return 0;
}
