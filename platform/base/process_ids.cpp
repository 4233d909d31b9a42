/*
 * Process and thread ids from getpid and gettid, each thread's id read once and kept for that
 * thread.
 */
#include "platform/base/process_ids.h"

#include <unistd.h>

namespace plat {

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
    thread_local const DWORD t_id = static_cast<DWORD>(::gettid());
    return t_id;
}

}  // namespace plat
