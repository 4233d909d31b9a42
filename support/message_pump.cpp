#include "support/message_pump.h"

#include <chrono>
#include <optional>
#include "platform/kernel/message_queue.h"
#include "platform/kernel/wait.h"

namespace {

enum class AtQuit { KeepWaiting, GiveUp };

// A quit taken from the queue by a nested pump belongs to the loop outside it: posted again, with its exit
// code, when the wait ends, so that loop ends as it was told to. Posting it at once would wake the pump
// again for the same message.
class QuitKeeper final {
  public:
    QuitKeeper() = default;
    QuitKeeper(const QuitKeeper&) = delete;
    QuitKeeper& operator=(const QuitKeeper&) = delete;
    ~QuitKeeper() {
        if (exitCode_) plat::PostQuitMessage(*exitCode_);
    }
    void keep(const plat::MSG& message) {
        if (message.message == plat::WM_QUIT) exitCode_ = static_cast<int>(message.wParam);
    }

  private:
    std::optional<int> exitCode_;
};

DWORD PumpingWait(std::span<const HANDLE> handles, DWORD milliseconds, AtQuit atQuit) {
    const auto count = static_cast<DWORD>(handles.size());
    QuitKeeper quit;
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
            quit.keep(message);
            // The messages behind the quit stay queued for the loop that ends with it.
            if (message.message == plat::WM_QUIT && atQuit == AtQuit::GiveUp) return plat::WAIT_TIMEOUT;
            plat::TranslateMessage(&message);
            plat::DispatchMessageW(&message);
        }
        // Time already used up: the next round only tests the handle once more.
    }
}

}  // namespace

DWORD WaitWithMessagePump(HANDLE handle, DWORD milliseconds) {
    return PumpingWait(std::span<const HANDLE>(&handle, 1), milliseconds, AtQuit::KeepWaiting);
}

DWORD WaitWithMessagePumpUntilQuit(HANDLE handle, DWORD milliseconds) {
    return PumpingWait(std::span<const HANDLE>(&handle, 1), milliseconds, AtQuit::GiveUp);
}

DWORD WaitAnyWithMessagePump(std::span<const HANDLE> handles, DWORD milliseconds) {
    return PumpingWait(handles, milliseconds, AtQuit::KeepWaiting);
}
