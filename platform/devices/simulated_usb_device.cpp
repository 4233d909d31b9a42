/*
 * Keeps the process's registry of in-process simulated devices, keyed by interface path, and names
 * the daemons' sockets in the prefix. Attach and detach change the registry under its mutex, then
 * tell the attach listener after the mutex is released; find and list only read it. The socket
 * helpers map an interface id to a "<vid>-<pid>-<instance>" file in the devices/usb folder and
 * back. listeningSimulatedDevices keeps only the sockets that accept a connection.
 */
#include "platform/devices/simulated_usb_device.h"

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include "platform/base/format.h"
#include "platform/base/hook_slot.h"
#include "platform/base/mutex.h"
#include "platform/base/utf.h"
#include "platform/files/prefix.h"
#include "platform/ipc/unix_connection.h"

namespace plat {
namespace {

struct Registry {
    Mutex mutex;
    // std::map orders its keys, so attachedSimulatedDevices lists paths sorted without an extra
    // sort.
    std::map<std::u16string, std::shared_ptr<SimulatedUsbDevice>> devices PLAT_GUARDED_BY(mutex);  // by path
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: device files may close during exit
    return *r;
}

HookSlot<AttachListener>& attachListener() {
    static auto* slot = new HookSlot<AttachListener>;  // never destroyed, like the registry
    return *slot;
}

bool allowedInstanceChar(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'&' ||
           c == u'_' || c == u'.' || c == u'-';
}

bool validInstance(std::u16string_view instance) {
    // The 64-character limit also bounds socket names: 4 + 1 + 4 + 1 + 64 = 74 bytes, since every
    // allowed character is ASCII.
    return !instance.empty() && instance.size() <= 64 &&
           std::all_of(instance.begin(), instance.end(), allowedInstanceChar);
}

std::optional<std::uint16_t> hex4(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        // Only lower-case digits count, matching the %04x the names are written with, so "04B8"
        // fails.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(value);
}

// Whether a daemon accepts connections on the socket: a socket left by a daemon that died refuses them.
bool listening(const std::filesystem::path& socket) {
    UnixConnection probe;
    return UnixConnection::connect(socket, probe) == 0;
}

}  // namespace

SimulatedUsbDevice::~SimulatedUsbDevice() = default;

std::uint64_t newSimulatedSession() noexcept {
    static std::atomic<std::uint64_t> next{0};
    // Pre-increment: the first call returns 1, so 0 is never handed out.
    return ++next;
}

std::u16string attachSimulatedDevice(std::shared_ptr<SimulatedUsbDevice> device) {
    if (!device) return {};
    const SimulatedDeviceIdentity identity = device->identity();
    if (!validInstance(identity.instance)) return {};
    std::u16string path = makeDeviceInterfacePath({identity.vendorId, identity.productId, identity.instance});
    {
        Registry& attached = registry();
        MutexLock lock(attached.mutex);
        // When the path is taken, this returns empty and the registry keeps the device it already
        // had.
        if (!attached.devices.emplace(path, std::move(device)).second) return {};
    }
    // The listener runs after the registry mutex is released, so it may call find or list itself.
    attachListener().call(true, std::u16string_view(path));
    return path;
}

void detachSimulatedDevice(std::u16string_view path) {
    std::shared_ptr<SimulatedUsbDevice> last;  // released after the lock
    {
        Registry& attached = registry();
        MutexLock lock(attached.mutex);
        const auto it = attached.devices.find(std::u16string(path));
        if (it == attached.devices.end()) return;
        // Moving the pointer out lets the device's last reference drop after the unlock, so its
        // destructor never runs under the registry mutex.
        last = std::move(it->second);
        attached.devices.erase(it);
    }
    attachListener().call(false, path);
}

AttachListener setAttachListener(AttachListener listener) {
    return attachListener().exchange(std::move(listener));
}

std::shared_ptr<SimulatedUsbDevice> findSimulatedDevice(const UsbInterfaceId& id) {
    const std::u16string path = makeDeviceInterfacePath(id);
    Registry& attached = registry();
    MutexLock lock(attached.mutex);
    const auto it = attached.devices.find(path);
    return it == attached.devices.end() ? nullptr : it->second;
}

std::vector<std::u16string> attachedSimulatedDevices() {
    std::vector<std::u16string> paths;
    Registry& attached = registry();
    MutexLock lock(attached.mutex);
    for (const auto& entry : attached.devices)
        paths.push_back(entry.first);
    return paths;
}

std::filesystem::path simulatedDeviceFolder() {
    const std::filesystem::path root = prefixRoot();
    // An empty prefix root yields an empty path. Callers treat that as no folder: ENOENT from
    // createSimulatedDeviceFolder and nothing from simulatedDeviceSocket.
    return root.empty() ? root : root / "devices" / "usb";
}

int createSimulatedDeviceFolder() {
    const std::filesystem::path folder = simulatedDeviceFolder();
    if (folder.empty()) return ENOENT;
    // The folder is root/devices/usb, so two parent_path steps give the prefix root.
    const std::filesystem::path root = folder.parent_path().parent_path();
    std::error_code ec;
    if (!root.parent_path().empty())
        std::filesystem::create_directories(root.parent_path(), ec);  // outside the prefix: as they come
    if (ec) return ec.value();
    // Each level is made separately with mode 0700. EEXIST leaves an existing folder and its mode
    // as they are.
    for (const std::filesystem::path& step : {root, folder.parent_path(), folder})
        if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

std::optional<std::filesystem::path> simulatedDeviceSocket(const UsbInterfaceId& id) {
    if (!validInstance(id.instance)) return std::nullopt;
    const std::filesystem::path folder = simulatedDeviceFolder();
    if (folder.empty()) return std::nullopt;
    // For example, vendor 0x4b8, product 0x142 and instance "a" give "04b8-0142-a".
    return folder / toUtf8(FormatWC(u"%04x-%04x-%s", id.vendorId, id.productId, id.instance));
}

std::optional<UsbInterfaceId> simulatedDeviceOfSocket(std::string_view name) {
    // 11 is the shortest valid name: four hex digits, a dash, four hex digits, a dash and one
    // instance character.
    if (name.size() < 11 || name[4] != '-' || name[9] != '-') return std::nullopt;
    const auto vendor = hex4(name.substr(0, 4));
    const auto product = hex4(name.substr(5, 4));
    std::u16string instance = toUtf16(name.substr(10));
    if (!vendor || !product || !validInstance(instance)) return std::nullopt;
    return UsbInterfaceId{*vendor, *product, std::move(instance)};
}

std::vector<UsbInterfaceId> listeningSimulatedDevices() {
    std::vector<std::pair<std::string, UsbInterfaceId>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(simulatedDeviceFolder(), ec)) {
        const std::string name = entry.path().filename().native();
        auto id = simulatedDeviceOfSocket(name);
        // Names that parse but are not sockets are skipped, and so is an entry whose type check
        // fails.
        if (!id || !entry.is_socket(ec)) continue;
        // A socket left by a dead daemon refuses the connection and is left out.
        if (!listening(entry.path())) continue;
        found.emplace_back(name, std::move(*id));
    }
    // directory_iterator's order is unspecified, so the ids are sorted by file name. For equal
    // vendor and product ids, that orders them by instance.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbInterfaceId> ids;
    for (auto& f : found)
        ids.push_back(std::move(f.second));
    return ids;
}

}  // namespace plat
