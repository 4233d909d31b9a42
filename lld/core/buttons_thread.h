#pragma once
#include <atomic>
#include <memory>
#include <string>
#include "lld/core/button_table.h"
#include "platform/kernel/handle.h"
#include "support/logging_mixin.h"
#include "support/suite_types.h"

// The driver's button thread: waits on the scanner's interrupt pipe through a device handle of its own
// and records every report packet in the button table.
//
// It owns everything it uses (the device path, its own handle to the device's button-thread token, the
// start and end events, a logging object of its starter's feature), so the driver object that started it
// may be closed and deleted while it runs. When it ends it signals the token (the device's buttons are
// free for another thread) and then the start event (a starter that still waits sees the thread error).
class ButtonsThread final {
  public:
    // Thread errors.
    static constexpr DWORD kRequestRefused = 1;  // the last wait request was refused

    // `token`, `startEvent` (auto-reset) and `endEvent` (auto-reset) are handles of the thread's own. The
    // logging object is copied: the thread logs under its feature, through the module's logger holder.
    ButtonsThread(std::u16string devicePath, plat::UniqueHandle token, plat::UniqueHandle startEvent,
                  plat::UniqueHandle endEvent, std::shared_ptr<ButtonTable> table,
                  const LoggingMixin& logging);
    ButtonsThread(const ButtonsThread&) = delete;
    ButtonsThread& operator=(const ButtonsThread&) = delete;

    // The start routine for plat::CreateThread. `parameter` is a new std::shared_ptr<ButtonsThread>, which
    // the routine takes over and deletes. Result 0.
    static DWORD ThreadProc(void* parameter);

    // The thread's body; returns when the end event is signalled or the device fails.
    void Run();

    // 0 while a wait request stands; ZRNLLD_ERR_OUT_OF_MEMORY when the request event could not be made,
    // ZRNLLD_ERR_CANNOT_CONNECT when the device could not be opened (or opened again), kRequestRefused
    // when a request was refused. Valid for a starter once the start event came. Any thread.
    DWORD ThreadError() const { return m_dwThreadError.load(std::memory_order_acquire); }

    // Whether the thread is done with the device and about to signal the token and end. Any thread.
    bool Finished() const { return m_bFinished.load(std::memory_order_acquire); }

    HANDLE StartEvent() const { return m_hStartEvent.get(); }
    HANDLE EndEvent() const { return m_hEndEvent.get(); }

  private:
    bool OpenDevice();
    void Listen(HANDLE hRequestEvent);
    bool Recover(DWORD dwError, DWORD& dwFailures);
    bool BackOff(DWORD dwFailures);

    const std::u16string m_strDevicePath;
    const plat::UniqueHandle m_hToken;
    const plat::UniqueHandle m_hStartEvent;
    const plat::UniqueHandle m_hEndEvent;
    const std::shared_ptr<ButtonTable> m_pTable;
    LoggingMixin m_logging;
    plat::UniqueHandle m_hDevice;  // the thread's own
    std::atomic<DWORD> m_dwThreadError{0};
    std::atomic<bool> m_bFinished{false};
};
