#pragma once
#include <cstdint>
#include <optional>
#include <vector>
#include "platform/devices/usb_transfer.h"
#include "platform/ipc/unix_connection.h"

// The simulated USB cable between a device file and a daemon that serves a simulated device: messages on
// a Unix stream socket, each one frame (a 4-byte little-endian body length and the body) that carries no
// descriptors. A body starts with its type:
//   Open      client: version (4)                                   -> OpenReply: status (1)
//   Submit    client: id (8), op (1), pipe (1), setup (8), in length (4), out bytes (rest)
//   Cancel    client: id (8)
//   Complete  server: id (8), status (1), transferred (4), in bytes (rest)
// Every field is checked against the body's length, and bodies above kMaxBody end the connection. The
// transfer bytes (out bytes, in bytes) travel without a copy of their own on either side: they are sent
// from where they lie and received into a buffer that the completion then shares.
namespace plat::detail::cable {

enum class Type : std::uint8_t { Open = 1, OpenReply = 2, Submit = 3, Cancel = 4, Complete = 5 };

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kMaxBody = 64u << 20;

struct Message {
    Type type{};
    std::uint64_t id = 0;
    std::uint32_t version = 0;
    UsbTransfer transfer;  // Submit
    UsbResult result;      // OpenReply (status), Complete
};

// Nothing for a body that is malformed. A completion's bytes share the body rather than copy it.
std::optional<Message> decode(const SharedBytes& body);

// The body of a completion that brings `inLength` bytes.
std::uint32_t completeBodySize(std::uint32_t inLength);

// 0 or an errno value; EPIPE at the end of the stream, EPROTO for an empty body. A body of up to
// `expected` bytes (the largest answer the reader has room for) is received in one piece, without the
// copies of a buffer that grows as it arrives. A message's transfer bytes go out as they are, after its
// header fields, without being gathered into one buffer first.
int readBody(UnixConnection& connection, SharedBytes& body, std::uint32_t expected = 0);
int writeMessage(UnixConnection& connection, const Message& message);

}  // namespace plat::detail::cable
