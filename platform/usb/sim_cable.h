#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include "platform/base/export.h"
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
// from where they lie, and a completion's in bytes are received where its caller wants them.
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

// Nothing for a body that is malformed, and for a completion, which is read with readCompletionHead.
std::optional<Message> decode(const SharedBytes& body);

// 0 or an errno value; EPIPE at the end of the stream, EPROTO for an empty body. A message's transfer
// bytes go out as they are, after its header fields, without being gathered into one buffer first.
int readBody(UnixConnection& connection, SharedBytes& body);

// A completion as it arrives, field by field, so that its in bytes can go straight to where they belong:
// first its fixed fields, then its in bytes.
struct CompletionHead {
    std::uint64_t id = 0;
    UsbStatus status = UsbStatus::Completed;
    std::uint32_t transferred = 0;
    std::uint32_t inLength = 0;  // the in bytes that follow
};
// 0 with the fixed fields of the next message, which must be a completion; EPIPE at the end of the stream
// between messages, EPROTO for a message of another type, a malformed one, or the stream ending inside it.
PLAT_API int readCompletionHead(UnixConnection& connection, CompletionHead& head);
// 0 with the `inLength` bytes that follow the head: into `landing` as far as it holds them (bytes beyond
// it are read and dropped; `in` then lies at landing.data()), or, with no landing, into a buffer that `in`
// owns. EPROTO when the stream ends inside them.
PLAT_API int readCompletionBytes(UnixConnection& connection, std::uint32_t inLength,
                                 std::span<std::uint8_t> landing, SharedBytes& in);
PLAT_API int writeMessage(UnixConnection& connection, const Message& message);

}  // namespace plat::detail::cable
