// The service thread's message loop, with the sweep for dead clients and the names of its objects in its
// idle turns.
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/process_ids.h"
#include "platform/kernel/message_queue.h"
#include "platform/kernel/object_names.h"
#include "platform/kernel/wait.h"
#include "support/traced_call.h"

template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::RunMessageLoop() {
    TracedCall trace(*this, u"CZRNHALServiceModuleT::RunMessageLoop");
    m_dwServiceThreadId = plat::GetCurrentThreadId();
    for (;;) {
        if (m_strFriendlyName.empty()) ReadDeviceKeyString(u"FriendlyName", m_strFriendlyName);
        // Posted calls run inside the peek, before a message is taken: those a WM_QUIT follows ran.
        plat::MSG message;
        if (plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_REMOVE)) {
            if (message.message == plat::WM_QUIT) break;
            plat::TranslateMessage(&message);
            plat::DispatchMessageW(&message);
        }
        const plat::HANDLE exit = m_hExitEvent;
        const plat::DWORD count = exit ? 1 : 0;
        const plat::DWORD woke =
            plat::MsgWaitForMultipleObjects(count, &exit, plat::FALSE, kLoopTurn, plat::QS_ALLINPUT);
        if (count == 1 && woke == plat::WAIT_OBJECT_0) {
            plat::PeekMessageW(&message, nullptr, 0, 0, plat::PM_NOREMOVE);
            break;
        }
        if (woke == plat::WAIT_TIMEOUT) {
            ReleaseOrphans();
            // The names of the objects the service holds may have gone with a damaged objects folder;
            // written again, they lead every client to the objects the service sets and waits on.
            plat::RestoreObjectNames();
        }
    }
    // The thread ends with the loop, yet a client's call that reached its queue too late still runs, in a
    // pumping wait of the end steps: with a quit left queued, its waits for what others hold give up at
    // once instead of holding up the stop.
    plat::PostQuitMessage(0);
}

template void CZRNHALServiceModuleT<CZRNHALScanner>::RunMessageLoop();
