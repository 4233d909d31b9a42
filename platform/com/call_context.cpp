#include "platform/com/call_context.h"

#include "platform/kernel/handle.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/process.h"
#include "platform/kernel/process_info.h"

namespace plat {
namespace {

thread_local const CallContext* t_context = nullptr;

}  // namespace

HANDLE CallContext::openProcess() const {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId_);
    if (!process) return nullptr;
    // The handle holds whatever process had the id when it was opened: it is the caller only when that
    // process started when the caller did, so a reused id is never taken for the caller.
    std::uint64_t started = 0;
    if (processStartTime(processId_, started) != 0 || started != startTime_) {
        CloseHandle(process);
        return nullptr;
    }
    return process;
}

const CallContext* GetCallContext() {
    return t_context;
}

detail::CallContextScope::CallContextScope(const CallContext* context) noexcept : previous_(t_context) {
    t_context = context;
}

detail::CallContextScope::~CallContextScope() {
    t_context = previous_;
}

}  // namespace plat
