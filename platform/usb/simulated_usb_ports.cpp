// Each held port is a record file in the prefix, "<bus>-<port>.<port>..." in devices/usb-ports, that holds
// its device's ids and instance and carries an open-file-description write lock of its holder. Readers ask
// for the lock without taking it (F_OFD_GETLK), so a reader never makes a claimer think a port is held;
// a record whose holder died carries no lock and counts as free. Claimers take devices/usb-ports.lock
// (flock) around looking and claiming, so two daemons never claim conflicting ports at once.

#include "platform/usb/simulated_usb_ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <tuple>
#include "platform/base/utf.h"
#include "platform/files/prefix.h"

namespace plat {
namespace {

std::filesystem::path portsFolder() {
    const std::filesystem::path root = prefixRoot();
    return root.empty() ? root : root / "devices" / "usb-ports";
}

// Held for the time of a claim or a release.
class ClaimLock final {
  public:
    explicit ClaimLock(const std::filesystem::path& folder) {
        fd_.reset(::open((folder.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_) {
            error_ = errno;
            return;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        }
    }
    int error() const { return error_; }  // the lock file's descriptor closes with it, and the lock

  private:
    UniqueFd fd_;
    int error_ = 0;
};

bool isLockedByAnother(int fd) {
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

std::optional<UsbInterfaceId> parseRecord(const std::string& text) {
    unsigned vendor = 0, product = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4x-%4x-%n", &vendor, &product, &used) != 2 || used != 10)
        return std::nullopt;
    UsbInterfaceId id{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product),
                      toUtf16(text.substr(static_cast<std::size_t>(used)))};
    if (makeDeviceInterfacePath(id).empty()) return std::nullopt;
    return id;
}

std::string recordText(const UsbInterfaceId& id) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x-", id.vendorId, id.productId);
    return ids + toUtf8(id.instance);
}

// Whether a device at `a` and one at `b` cannot both be: the same port, or one on the way to the other.
bool conflict(const UsbPortChain& a, const UsbPortChain& b) {
    if (a.bus != b.bus) return false;
    const std::size_t n = std::min(a.ports.size(), b.ports.size());
    return std::equal(a.ports.begin(), a.ports.begin() + static_cast<std::ptrdiff_t>(n), b.ports.begin());
}

bool free(const UsbPortChain& where, const std::vector<SimulatedPortHolder>& held) {
    return std::none_of(held.begin(), held.end(),
                        [&](const SimulatedPortHolder& h) { return conflict(h.where, where); });
}

}  // namespace

SimulatedPortClaim& SimulatedPortClaim::operator=(SimulatedPortClaim&& other) noexcept {
    if (this != &other) {
        release();
        where_ = std::move(other.where_);
        record_ = std::move(other.record_);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

// The record goes under the claim lock, so a claimer never sees it half-removed.
void SimulatedPortClaim::release() noexcept {
    if (!lock_) return;
    const ClaimLock lock(record_.parent_path());
    ::unlink(record_.c_str());
    lock_.reset();
}

int claimSimulatedPort(const std::optional<UsbPortChain>& where, const UsbInterfaceId& id,
                       SimulatedPortClaim& claim) {
    const std::filesystem::path folder = portsFolder();
    if (folder.empty()) return ENOENT;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec.value();
    const ClaimLock lock(folder);
    if (lock.error()) return lock.error();
    const std::vector<SimulatedPortHolder> held = heldSimulatedPorts();
    UsbPortChain chosen;
    if (where) {
        if (!free(*where, held)) return EBUSY;
        chosen = *where;
    } else {
        chosen.bus = 1;
        for (unsigned port = 1; port <= 255 && chosen.ports.empty(); ++port)
            if (free({1, {static_cast<std::uint8_t>(port)}}, held))
                chosen.ports = {static_cast<std::uint8_t>(port)};
        if (chosen.ports.empty()) return ENOSPC;
    }
    const std::filesystem::path record = folder / usbPortChainText(chosen);
    UniqueFd fd(::open(record.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return errno;
    struct flock exclusive {};
    exclusive.l_type = F_WRLCK;
    exclusive.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &exclusive) != 0) return errno == EAGAIN ? EBUSY : errno;
    const std::string text = recordText(id);
    if (::ftruncate(fd.get(), 0) != 0 ||
        ::pwrite(fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return errno;
    claim.where_ = std::move(chosen);
    claim.record_ = record;
    claim.lock_ = std::move(fd);
    return 0;
}

std::vector<SimulatedPortHolder> heldSimulatedPorts() {
    std::vector<SimulatedPortHolder> held;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(portsFolder(), ec)) {
        const std::optional<UsbPortChain> where = parseUsbPortChain(entry.path().filename().native());
        if (!where) continue;
        const UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd || !isLockedByAnother(fd.get())) continue;
        char text[128];
        const ssize_t n = ::pread(fd.get(), text, sizeof text, 0);
        if (n <= 0) continue;  // a claim being written
        if (const auto id = parseRecord(std::string(text, static_cast<std::size_t>(n))))
            held.push_back({*where, *id});
    }
    std::sort(held.begin(), held.end(), [](const SimulatedPortHolder& a, const SimulatedPortHolder& b) {
        return std::tie(a.where.bus, a.where.ports) < std::tie(b.where.bus, b.where.ports);
    });
    return held;
}

}  // namespace plat
