#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include "platform/base/types.h"

// The byte layouts a hub answers its queries in (little-endian, no padding), so a walk of the USB tree reads
// the answers at the offsets it expects whatever back end made them. Every accessor works on the fixed-size
// array it belongs to; nothing reads outside it.
namespace plat {

namespace detail {
inline WORD loadWord(std::span<const BYTE> bytes, std::size_t at) {
    return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
}
inline ULONG loadLong(std::span<const BYTE> bytes, std::size_t at) {
    return static_cast<ULONG>(bytes[at]) | static_cast<ULONG>(bytes[at + 1]) << 8 |
           static_cast<ULONG>(bytes[at + 2]) << 16 | static_cast<ULONG>(bytes[at + 3]) << 24;
}
inline void storeWord(std::span<BYTE> bytes, std::size_t at, WORD value) {
    bytes[at] = static_cast<BYTE>(value);
    bytes[at + 1] = static_cast<BYTE>(value >> 8);
}
inline void storeLong(std::span<BYTE> bytes, std::size_t at, ULONG value) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}
}  // namespace detail

// A USB device descriptor as the device sends it (18 bytes); the offsets of the fields a walk reads.
inline constexpr std::size_t kUsbDeviceDescriptorSize = 18;
inline constexpr std::size_t kDeviceDescriptorClass = 4;
inline constexpr std::size_t kDeviceDescriptorVendor = 8;
inline constexpr std::size_t kDeviceDescriptorProduct = 10;
inline constexpr std::size_t kDeviceDescriptorSerialIndex = 16;
inline constexpr BYTE kUsbHubClass = 9;

// A hub's node information, 76 bytes: the node type (4 bytes, 0 for a hub), the hub descriptor (its
// length, type 0x29, number of ports, characteristics (2), power-on time, control current and 64 bytes of
// removable and power masks) and whether the hub is bus-powered.
struct UsbNodeInformation {
    static constexpr std::size_t kSize = 76;
    static constexpr std::size_t kNumberOfPorts = 6;
    std::array<BYTE, kSize> bytes{};

    BYTE numberOfPorts() const { return bytes[kNumberOfPorts]; }
    // The node information of a hub with `ports` ports.
    static UsbNodeInformation hub(BYTE ports) {
        UsbNodeInformation info;
        info.bytes[4] = 9;     // descriptor length: a hub of up to 7 ports
        info.bytes[5] = 0x29;  // hub descriptor
        info.bytes[kNumberOfPorts] = ports;
        return info;
    }
};

// Speeds of a connection.
enum class UsbSpeed : BYTE { Low = 0, Full = 1, High = 2, Super = 3 };

// Connection states of a port.
inline constexpr ULONG kNoDeviceConnected = 0;
inline constexpr ULONG kDeviceConnected = 1;

// The connection information of one port, 365 bytes: the 1-based port index (4, set by the caller), the
// device descriptor of the device there (18), its configuration value, the speed byte, whether it is a hub,
// its address (2), the number of open pipes (4), the connection status (4) and 30 pipe records of 11 bytes
// (endpoint descriptor and schedule offset). The extended form holds a UsbSpeed in the speed byte; the old
// form holds 1 there for a low-speed device and 0 otherwise.
struct UsbConnectionLayout {
    static constexpr std::size_t kSize = 365;
    static constexpr std::size_t kConnectionIndex = 0;
    static constexpr std::size_t kDeviceDescriptor = 4;
    static constexpr std::size_t kConfigurationValue = 22;
    static constexpr std::size_t kSpeed = 23;
    static constexpr std::size_t kDeviceIsHub = 24;
    static constexpr std::size_t kDeviceAddress = 25;
    static constexpr std::size_t kNumberOfOpenPipes = 27;
    static constexpr std::size_t kConnectionStatus = 31;
    std::array<BYTE, kSize> bytes{};

    ULONG connectionIndex() const { return detail::loadLong(bytes, kConnectionIndex); }
    void setConnectionIndex(ULONG port) { detail::storeLong(bytes, kConnectionIndex, port); }
    std::span<const BYTE, kUsbDeviceDescriptorSize> deviceDescriptor() const {
        return std::span(bytes).subspan<kDeviceDescriptor, kUsbDeviceDescriptorSize>();
    }
    std::span<BYTE, kUsbDeviceDescriptorSize> deviceDescriptor() {
        return std::span(bytes).subspan<kDeviceDescriptor, kUsbDeviceDescriptorSize>();
    }
    WORD idVendor() const { return detail::loadWord(deviceDescriptor(), kDeviceDescriptorVendor); }
    WORD idProduct() const { return detail::loadWord(deviceDescriptor(), kDeviceDescriptorProduct); }
    BYTE iSerialNumber() const { return deviceDescriptor()[kDeviceDescriptorSerialIndex]; }
    bool deviceIsHub() const { return bytes[kDeviceIsHub] != 0; }
    ULONG connectionStatus() const { return detail::loadLong(bytes, kConnectionStatus); }
    void setConnectionStatus(ULONG status) { detail::storeLong(bytes, kConnectionStatus, status); }
    void setDeviceAddress(WORD address) { detail::storeWord(bytes, kDeviceAddress, address); }
};

struct UsbNodeConnectionInformationEx : UsbConnectionLayout {
    UsbSpeed speed() const { return static_cast<UsbSpeed>(bytes[kSpeed]); }
    void setSpeed(UsbSpeed speed) { bytes[kSpeed] = static_cast<BYTE>(speed); }
};

struct UsbNodeConnectionInformation : UsbConnectionLayout {
    bool lowSpeed() const { return bytes[kSpeed] != 0; }
    void setLowSpeed(bool low) { bytes[kSpeed] = low ? 1 : 0; }
};

// A descriptor request to the device on a port and its answer, 267 bytes: the 1-based port index (4), the
// setup packet (request type, request, value (2), index (2), length (2)) and 255 bytes the descriptor comes
// back in. A hub answers the bytes returned counting the 12 header bytes.
struct UsbDescriptorRequest {
    static constexpr std::size_t kSize = 267;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kDataSize = kSize - kHeaderSize;
    static constexpr std::size_t kConnectionIndex = 0;
    static constexpr std::size_t kRequestType = 4;
    static constexpr std::size_t kRequest = 5;
    static constexpr std::size_t kValue = 6;
    static constexpr std::size_t kIndex = 8;
    static constexpr std::size_t kLength = 10;
    std::array<BYTE, kSize> bytes{};

    ULONG connectionIndex() const { return detail::loadLong(bytes, kConnectionIndex); }
    void setConnectionIndex(ULONG port) { detail::storeLong(bytes, kConnectionIndex, port); }
    BYTE requestType() const { return bytes[kRequestType]; }
    BYTE request() const { return bytes[kRequest]; }
    WORD value() const { return detail::loadWord(bytes, kValue); }
    WORD index() const { return detail::loadWord(bytes, kIndex); }
    WORD length() const { return detail::loadWord(bytes, kLength); }
    // A standard GET_DESCRIPTOR request to the device, as the walk issues it.
    void setGetDescriptor(WORD value, WORD index, WORD length) {
        bytes[kRequestType] = 0x80;
        bytes[kRequest] = 6;
        detail::storeWord(bytes, kValue, value);
        detail::storeWord(bytes, kIndex, index);
        detail::storeWord(bytes, kLength, length);
    }
    std::span<const BYTE, kDataSize> data() const {
        return std::span(bytes).subspan<kHeaderSize, kDataSize>();
    }
    std::span<BYTE, kDataSize> data() { return std::span(bytes).subspan<kHeaderSize, kDataSize>(); }
};

}  // namespace plat
