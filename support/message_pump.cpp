#include "support/message_pump.h"

#include <chrono>
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"

DWORD WaitWithMessagePump(HANDLE handle, DWORD milliseconds) {
    return WaitAnyWithMessagePump(std::span<const HANDLE>(&handle, 1), milliseconds);
}

DWORD WaitAnyWithMessagePump(std::span<const HANDLE> handles, DWORD milliseconds) {
    const auto count = static_cast<DWORD>(handles.size());
    using Clock = std::chrono::steady_clock;
    const bool bounded = milliseconds != INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? milliseconds : 0);
    for (;;) {
        DWORD left = INFINITE;
        if (bounded) {
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = rest > 0 ? static_cast<DWORD>(rest) : 0;
        }
        const DWORD result =
            plat::MsgWaitForMultipleObjects(count, handles.data(), FALSE, left, plat::QS_ALLINPUT);
        if (result != plat::WAIT_OBJECT_0 + count) return result;
        plat::MSG message{};
        while (plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE)) {
            plat::TranslateMessage(&message);
            plat::DispatchMessageW(&message);
        }
        // Time already used up: the next round only tests the handle once more.
    }
}
