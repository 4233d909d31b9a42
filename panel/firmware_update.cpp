// The Update button: starts the maker's firmware updater for this scanner and waits for it. One updater
// runs at a time in the process: when the wait gives up first, the button comes back, but a click starts
// nothing until that updater has really ended, so two updaters never write the scanner's firmware at once.
#include <QCoreApplication>
#include <QTimer>
#include <memory>
#include "panel/rj_scanner_qt_module.h"
#include "panel/run_process_and_wait.h"
#include "platform/kernel/wait.h"
#include "support/folders.h"

namespace {

bool g_bFirmwareUpdateRunning = false;
int g_nFirmwareUpdateTimeout = 300;
constexpr int kEndPollMs = 500;

// Watches an updater that outlived the wait: the next update may start once it has ended. The watch
// belongs to the application, not to the module, so a closed page cannot leave the flag set for good.
void WatchUntilEnded(plat::UniqueHandle process) {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto held = std::make_shared<plat::UniqueHandle>(std::move(process));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, held] {
        if (plat::WaitForSingleObject(held->get(), 0) == plat::WAIT_TIMEOUT) return;
        g_bFirmwareUpdateRunning = false;
        timer->deleteLater();
    });
    timer->start(kEndPollMs);
}

// An updater name is a file name in the maker's folder, and the device path one argument.
bool IsSafeUpdaterName(const std::u16string& name) {
    return name.find_first_of(u"\\/") == std::u16string::npos && name.find(u"..") == std::u16string::npos;
}

}  // namespace

void SetFirmwareUpdateTimeoutForTesting(int seconds) {
    g_nFirmwareUpdateTimeout = seconds > 0 ? seconds : 300;
}

void RJScannerQTModule::on_m_btnUpdateFirmware_clicked(bool) {
    if (g_bFirmwareUpdateRunning || !m_pHAL) return;
    g_bFirmwareUpdateRunning = true;
    QPushButton* button = m_cfgUi.m_btnUpdateFirmware;

    std::u16string program;
    CommonFilesX86MakerPath(program);
    const std::u16string updater = GetDeviceKeyValue(u"FIRMWARE_UPDATER");
    const std::u16string device = GetDeviceKeyValue(u"SymbolicName");
    if (!IsSafeUpdaterName(updater) || device.find(u'"') != std::u16string::npos) {
        LogError(u"The firmware updater \"%s\" for \"%s\" is not started", updater, device);
        button->setEnabled(true);
        g_bFirmwareUpdateRunning = false;
        return;
    }
    program += updater;
    const std::size_t slash = program.rfind(u'\\');
    if (slash == std::u16string::npos || slash == 0) {
        g_bFirmwareUpdateRunning = false;
        return;
    }
    const std::u16string folder = program.substr(0, slash);

    button->setEnabled(false);
    plat::UniqueHandle stillRunning;
    const DWORD result =
        RunProcessAndWait(program, folder, u"\"" + device + u"\"", 0, g_nFirmwareUpdateTimeout, stillRunning);
    if (result != 0) button->setEnabled(true);
    if (stillRunning) {
        WatchUntilEnded(std::move(stillRunning));
        return;
    }
    g_bFirmwareUpdateRunning = false;
}
