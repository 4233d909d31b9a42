#pragma once
// What the scanner threads' tests share: the driver's Buttons document of one press, and a parent that
// counts the threads' orphan sweeps.
#include <atomic>
#include <string>
#include "hal/scanner/ihal_scanner_parent.h"
#include "platform/base/utf.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"

namespace kdx::testing {

// The document the driver answers POLL_BUTTONS with for one press of button `id` on `function`.
inline std::u16string ButtonsDocument(int id, int function, const char16_t* press) {
    const std::u16string n = plat::toUtf16(std::to_string(id));
    return u"<Buttons>\r\n<Button ID=\"" + n + u"\">\r\n<Event Function=\"" +
           plat::toUtf16(std::to_string(function)) + u"\">" + press +
           u"</Event>\r\n<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button" + n +
           u"\"]]]></XPath>\r\n</Button>\r\n</Buttons>";
}

// The service module's side of the scanner: it counts the sweeps for dead clients, which the scanner
// thread makes at its start (the button thread also whenever the scanner's lock is refused), and sets
// `swept` after each.
class SweepCountingParent final : public IHALScannerParent {
  public:
    void ReleaseScanner() override {}
    void ReleaseOrphans() override {
        ++sweeps;
        plat::SetEvent(swept.get());
    }
    void DisableButtonThread(IZRNHALScannerBase*, plat::DWORD) override {}
    void EnableButtonThread(IZRNHALScannerBase*) override {}

    std::atomic<int> sweeps{0};
    plat::UniqueHandle swept{plat::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

}  // namespace kdx::testing
