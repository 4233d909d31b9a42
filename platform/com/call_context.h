#pragma once
#include <sys/types.h>
#include <cstdint>
#include "platform/base/export.h"
#include "platform/base/types.h"

// Who made the remote call that runs on the calling thread, as the kernel saw the connection when it was
// accepted, never as the caller says.
namespace plat {

class PLAT_API CallContext final {
  public:
    CallContext(DWORD processId, uid_t uid, std::uint64_t startTime) noexcept
        : processId_(processId), uid_(uid), startTime_(startTime) {}

    DWORD processId() const noexcept { return processId_; }
    uid_t uid() const noexcept { return uid_; }
    // A new waitable handle of the caller's process, owned by the receiver (CloseHandle); null when that
    // process has ended and its id may name another one. Any thread.
    HANDLE openProcess() const;

  private:
    DWORD processId_;
    uid_t uid_;
    std::uint64_t startTime_;
};

// The caller of the remote call running on the calling thread (the innermost one in a nested dispatch);
// null outside a remote call, as in an in-process call. Any thread.
PLAT_API const CallContext* GetCallContext();

}  // namespace plat

namespace plat::detail {
// Makes `context` the calling thread's caller for its scope (the previous one comes back after).
// Exported for tests that run a call as a remote one.
class PLAT_API CallContextScope final {
  public:
    explicit CallContextScope(const CallContext* context) noexcept;
    ~CallContextScope();
    CallContextScope(const CallContextScope&) = delete;
    CallContextScope& operator=(const CallContextScope&) = delete;

  private:
    const CallContext* previous_;
};
}  // namespace plat::detail
