#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include "platform/base/types.h"
#include "platform/ipc/unix_connection.h"
#include "platform/service/service_protocol.h"

namespace plat::detail {

// One call to the prefix's manager daemon on a connection of its own.
class ManagerCall final {
  public:
    // Sends the request and reads the first reply: its error word (0 when the daemon did it), 1722 when no
    // daemon serves the prefix or it went away before answering, 5 when it refuses this account. Any
    // thread.
    DWORD call(std::span<const std::uint8_t> request);
    // Waits up to `timeout` for a further reply: 0 with reader() over it, 1053 when none came in time,
    // 1722 when the daemon went away.
    DWORD next(std::chrono::milliseconds timeout);
    // The last reply after its error word (empty, so every read fails, when no reply came).
    MessageReader& reader() { return reader_; }

  private:
    DWORD receive();
    UnixConnection connection_;
    ReceivedFrame reply_;
    MessageReader reader_{{}};
};

}  // namespace plat::detail
