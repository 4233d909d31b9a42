// The device details form against the HAL: the information and capability documents fill the form, the
// time-out buttons edit the current-settings document, and the lamp, counter and device resets run inside
// the scanner's lock.
#include <QCoreApplication>
#include <algorithm>
#include "hal/contract/hal_definitions.h"
#include "panel/panel_prompter.h"
#include "panel/rj_scanner_qt_module.h"
#include "platform/base/process_ids.h"
#include "platform/com/bstr.h"
#include "support/device_settings_file.h"
#include "support/driver_registry_values.h"
#include "support/msxml6_store_stl.h"

namespace {

// Error text for every failure that is not a busy answer, used as the fallback message throughout.
constexpr char kNoConnection[] = "No connection with device";
// Shown only when the HAL answers ZRNHAL_RESULT_BUSY, either on the lock or on sending a setting.
constexpr char kInUse[] = "The scanner is in use by another application.";

// Translates under the class's context name, so every message here shares one translation context.
QString ModuleText(const char* text) {
    return QCoreApplication::translate("RJScannerQTModule", text);
}

// The integer of a decimal text, or `fallback` when the text does not start with a number.
int IntOf(const std::u16string& text, int fallback) {
    bool ok = false;
    const int value = QString::fromStdU16String(text).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The text read as an unsigned decimal number; false when it is none.
bool UnsignedOf(const std::u16string& text, unsigned& value) {
    bool ok = false;
    value = QString::fromStdU16String(text).trimmed().toUInt(&ok);
    return ok;
}

// Sets one enabled state on a whole row, such as a spin box with its label and its two buttons.
void Enable(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}

}  // namespace

// Reports `text`, translated, under a translated "Error Occurred" title through the panel's
// prompter.
void RJScannerQTModule::ShowError(const char* text) {
    Prompter().critical(this, ModuleText("Error Occurred"), ModuleText(text));
}

// Refills the details form in this order: the firmware check box, the labels from the information
// document, the two time-out rows bounded by the capability document, the counters, the firmware
// and reset buttons by admin rights, and the eject box. The result is true only when the
// information document came back and parsed. The button rights and the eject box are set either
// way.
bool RJScannerQTModule::GetScannerInfo() {
    if (!m_pHAL) return false;
    const Ui::RJScannerQTModuleConfigPanel& ui = m_cfgUi;
    ui.m_chkFW->setChecked(IsFirmwareCheckEnabled());

    // The capability fetch's result is not checked. The time-out ranges below apply only where its
    // context can be set; otherwise the spin boxes keep their earlier ranges.
    MSXML6StoreSTL caps;
    FetchDocument(ZRNHAL_CC_GET_SUPPORTED, caps);

    bool result = false;
    std::u16string deviceFirmware, driverFirmware;
    MSXML6StoreSTL info;
    plat::Bstr answer;
    // The information document arrives as XML text in `answer` and is parsed into `info`. Any
    // failure here skips every label below and leaves `result` false.
    const HRESULT hr = SendHALControl(ZRNHAL_CC_INFO, nullptr, answer.out(), nullptr, nullptr);
    if (plat::SUCCEEDED(hr) && info.ParseXML(std::u16string(answer.view()).c_str()) && info.SeekRootNode()) {
        std::u16string text;
        // A missing node leaves its label with whatever text it held before.
        if (info.GetString(u"/ZRNScanner/SerialNumber", text))
            ui.m_lblScnrCfgSerNumVal->setText(QString::fromStdU16String(text).toUpper());
        if (info.GetString(u"/ZRNScanner/FirmwareVersion", text)) {
            ui.m_lblScnrCfgFwVersionVal->setText(QString::fromStdU16String(text));
            deviceFirmware = text;
        }
        if (info.GetString(u"/ZRNScanner/DriverVersion", text))
            ui.m_lblScnrCfgDrvVersionVal->setText(QString::fromStdU16String(text));
        if (info.GetString(u"/ZRNScanner/DateOfFirstScan", text))
            ui.m_lblScnrCfgAboutDofsVal->setText(QString::fromStdU16String(text));
        if (info.GetString(u"/ZRNScanner/TWAINDSVersion", text))
            ui.m_lblScnrCfgTwainVersionVal->setText(QString::fromStdU16String(text));

        QSpinBox* sleep = ui.m_spnScnrCfgPwrSave;
        // The sleep row is editable only when the device reports a sleep time-out.
        if (info.GetString(u"/ZRNScanner/PowerSaveTimeout", text)) {
            if (caps.SetContext(u"/.//HardwareSettings/SleepTimeout/Range/Value")) {
                const int minimum = caps.GetAttributeInt(u"Minimum", 1);
                // With a minimum of 0, the spin box shows "Never" in place of 0.
                if (minimum == 0) sleep->setSpecialValueText(ModuleText("Never"));
                sleep->setRange(minimum, caps.GetAttributeInt(u"Maximum", 240));
                sleep->setSingleStep(caps.GetAttributeInt(u"Step", 1));
            }
            // An unreadable value falls back to 15, and Qt clamps it into the range set above.
            sleep->setValue(IntOf(text, 15));
            Enable({sleep, ui.m_lblScnrCfgPwrSave, ui.m_btnScnrCfgTimeoutSet, ui.m_btnScnrCfgTimeoutReset},
                   true);
            sleep->setToolTip(ModuleText(
                "Input the number of minutes you want the scanner to wait before it goes into sleep mode"));
            ui.m_btnScnrCfgTimeoutSet->setToolTip(ModuleText("Save any changes in the sleep mode field"));
            ui.m_btnScnrCfgTimeoutReset->setToolTip(ModuleText("Reset to the default sleep mode timeout"));
        } else {
            Enable({sleep, ui.m_lblScnrCfgPwrSave, ui.m_btnScnrCfgTimeoutSet, ui.m_btnScnrCfgTimeoutReset},
                   false);
            sleep->setToolTip(ModuleText("This value cannot be adjusted"));
            ui.m_btnScnrCfgTimeoutSet->setToolTip(ModuleText("This value cannot be set"));
            ui.m_btnScnrCfgTimeoutReset->setToolTip(ModuleText("This value cannot be reset"));
        }

        QSpinBox* off = ui.m_spnScnrCfgPwrOff;
        const std::initializer_list<QWidget*> offRow = {
            off, ui.m_lblScnrCfgPwrOff, ui.m_btnScnrCfgOffTimeoutSet, ui.m_btnScnrCfgOffTimeoutReset};
        if (info.GetString(u"/ZRNScanner/PowerOffTimeout", text)) {
            // When power-off is disabled, the row is forced to 0 and locked, whatever the device
            // reports.
            if (IsPowerOffDisabled()) {
                off->setMinimum(0);
                off->setValue(0);
                Enable(offRow, false);
                off->setToolTip(ModuleText("This value cannot be adjusted"));
                ui.m_btnScnrCfgOffTimeoutSet->setToolTip(ModuleText("This value cannot be set"));
                ui.m_btnScnrCfgOffTimeoutReset->setToolTip(ModuleText("This value cannot be reset"));
            } else {
                // An unreadable value becomes 0.
                const int value = IntOf(text, 0);
                if (caps.SetContext(u"/.//HardwareSettings/OffTimeout/Range/Value")) {
                    const int minimum = caps.GetAttributeInt(u"Minimum", 0);
                    // 0 means "never": it sits one step below the smallest real time, which is 15.
                    if (minimum == 0) off->setSpecialValueText(ModuleText("Never"));
                    // Example: a capability minimum of 0 gives the range 14 to the maximum, with
                    // 14 shown as "Never". A minimum of 5 is raised to 15, and a minimum of 30
                    // stays 30.
                    off->setRange(minimum == 0 ? 14 : std::max(minimum, 15),
                                  caps.GetAttributeInt(u"Maximum", 4320));
                    off->setSingleStep(caps.GetAttributeInt(u"Step", 1));
                    // A typed value outside the range is corrected to the nearest allowed value
                    // instead of being rejected.
                    off->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
                }
                // Qt clamps to the range. A reported 0 with a minimum of 14 shows as 14, that is
                // "Never", and SetTimeout sends it back as 0.
                off->setValue(value);
                Enable(offRow, true);
                off->setToolTip(ModuleText(
                    "Input the number of minutes you want the scanner to wait before it turns itself off"));
                ui.m_btnScnrCfgOffTimeoutSet->setToolTip(
                    ModuleText("Save any changes in the power off field"));
                ui.m_btnScnrCfgOffTimeoutReset->setToolTip(
                    ModuleText("Reset to the default power off timeout"));
            }
        } else {
            // Without a power-off value, the whole row is hidden, not just disabled.
            for (QWidget* w : offRow)
                w->hide();
        }

        // Pairs each information path with the label that shows it. The same names without the
        // prefix are the counters that ResetButton resets.
        const std::pair<const char16_t*, QLabel*> counters[] = {
            {u"/ZRNScanner/PadScanCount", ui.m_lblScnrCfgPadCtVal},
            {u"/ZRNScanner/RollerScanCount", ui.m_lblScnrCfgRollerCtVal},
            {u"/ZRNScanner/ClearRollerScanCount", ui.m_lblScnrCfgCleanedCtVal},
            {u"/ZRNScanner/ADFSimplexCount", ui.m_lblScnrCfgScanHistorySimplexVal},
            {u"/ZRNScanner/ADFDuplexCount", ui.m_lblScnrCfgScanHistoryDuplexVal},
            {u"/ZRNScanner/ADFMultifeedCount", ui.m_lblScnrCfgMultifeedCtVal},
            {u"/ZRNScanner/ADFJamCount", ui.m_lblScnrCfgJamCtVal},
            {u"/ZRNScanner/FlatbedScanCount", ui.m_lblScnrCfgScanHistoryFlatbedVal},
        };
        for (const auto& [path, label] : counters)
            if (info.GetString(path, text)) label->setText(QString::number(IntOf(text, 0)));
        // This is the driver's firmware version, which is compared with the device's version
        // below.
        if (info.GetString(u"/ZRNScanner/DefaultFirmwareVersion", text)) driverFirmware = text;
        result = true;
    }

    const bool admin = IsUserAdmin();
    // The update button is enabled only here: for an administrator, when the driver's firmware is
    // known and differs from the device's. Otherwise only its tip is cleared.
    if (!driverFirmware.empty() && driverFirmware != deviceFirmware && admin) {
        ui.m_btnUpdateFirmware->setEnabled(true);
        ui.m_btnUpdateFirmware->setToolTip(ModuleText(
            "If the scanner's firmware version is out of date, click this button to update the scanner"));
    } else {
        ui.m_btnUpdateFirmware->setToolTip(QString());
    }

    // The cleaned-rollers reset keeps its state for every user, while the pad, roller and total
    // resets need administrator rights.
    ui.m_btnScnrCfgCleanedCtReset->setToolTip(
        ModuleText("Reset the scan count back to 0 after the rollers have been cleaned"));
    QPushButton* const totals[] = {ui.m_btnScnrCfgScanHistorySimplexReset,
                                   ui.m_btnScnrCfgScanHistoryDuplexReset, ui.m_btnScnrCfgMultifeedCtReset,
                                   ui.m_btnScnrCfgJamCtReset, ui.m_btnScnrCfgScanHistoryFlatbedReset};
    if (admin) {
        ui.m_btnScnrCfgPadCtReset->setToolTip(
            ModuleText("Reset the scan count back to 0 after the pad has been replaced"));
        ui.m_btnScnrCfgRollerCtReset->setToolTip(
            ModuleText("Reset the scan count back to 0 after the rollers have been replaced"));
        for (QPushButton* b : totals)
            b->setToolTip(ModuleText("Reset the scan count to zero"));
    } else {
        const QString counterTip = ModuleText("You need administrative privileges to reset this counter");
        for (QPushButton* b : totals) {
            b->setEnabled(false);
            b->setToolTip(counterTip);
        }
        for (QPushButton* b : {ui.m_btnScnrCfgPadCtReset, ui.m_btnScnrCfgRollerCtReset}) {
            b->setEnabled(false);
            b->setToolTip(counterTip);
        }
        // A non-administrator cannot change the firmware check box.
        ui.m_chkFW->setEnabled(false);
        const QString firmwareTip =
            ModuleText("You need administrative privileges to update scanner firmware");
        ui.m_btnUpdateFirmware->setToolTip(firmwareTip);
        ui.m_chkFW->setToolTip(firmwareTip);
    }

    // Read from the device's settings file under the friendly name, apart from the HAL. A missing
    // value reads as 0, which leaves the box unchecked.
    ui.m_panelCfgChkEject->setChecked(CDeviceSettingsFile(m_strFriendlyName).GetInt(u"EjectFFBack", 0) != 0);
    return result;
}

// Sends the spin box's time-out (sleep or power-off, chosen by `sleep`) inside the
// current-settings document, then reloads the form on success. The Set button is disabled
// meanwhile and enabled again on every path after the HAL check. The settings-changed signal is
// emitted whatever the outcome.
void RJScannerQTModule::SetTimeout(bool sleep) {
    if (!m_pHAL) {
        ShowError(kNoConnection);
        return;
    }
    const Ui::RJScannerQTModuleConfigPanel& ui = m_cfgUi;
    QPushButton* button = sleep ? ui.m_btnScnrCfgTimeoutSet : ui.m_btnScnrCfgOffTimeoutSet;
    QSpinBox* spin = sleep ? ui.m_spnScnrCfgPwrSave : ui.m_spnScnrCfgPwrOff;
    button->setEnabled(false);

    MSXML6StoreSTL document;
    // Every step edits the current-settings document fetched here, so settings not touched below
    // go back to the HAL as fetched.
    HRESULT outcome = FetchDocument(ZRNHAL_CC_GET_CURRENT, document);
    // A plain E_FAIL is folded into the generic failure 1, which reports no connection.
    if (outcome == plat::E_FAIL) outcome = 1;
    if (outcome == plat::S_OK) {
        // Preset to failure, so a failing context, SetInt or GetXML below leaves 1. Only the send
        // can make it S_OK.
        outcome = 1;
        // The special-value text stands for 0 ("never").
        const bool never = !spin->specialValueText().isEmpty() && spin->value() == spin->minimum();
        // For the power-off box with a minimum of 14 and "Never" text, 14 is sent as 0. Any other
        // value is sent as shown.
        const int value = never ? 0 : spin->value();
        const char16_t* own =
            sleep ? u"//SleepTimeout/Range/Value" : u"/.//HardwareSettings/OffTimeout/Range/Value";
        // Holds the path of the other time-out, which is adjusted below to stay in step with the
        // new value.
        const char16_t* other = sleep ? u"//OffTimeout/Range/Value" : u"//SleepTimeout/Range/Value";
        if (document.SetContext(own) && document.SetInt(value)) {
            std::u16string text;
            unsigned otherTime = 0;
            if (document.SetContext(other) && document.GetString(text)) {
                const bool isNumber = UnsignedOf(text, otherTime);
                // When setting sleep, a numeric, nonzero power-off time below the new value is
                // raised to it. Example: sleep 30 with power-off 20 makes power-off 30.
                if (sleep && isNumber && otherTime > 0 && otherTime < static_cast<unsigned>(value))
                    document.SetInt(value);
                // When setting power-off to a nonzero value, a sleep time above it, or one that is
                // not a number, is lowered to it. Example: power-off 20 with sleep 30 makes sleep
                // 20. Power-off "never" (0) leaves sleep as it is.
                if (!sleep && value != 0 && (!isNumber || static_cast<unsigned>(value) < otherTime))
                    document.SetInt(value);
            }
            std::u16string xml;
            if (document.GetXML(xml)) {
                const plat::Bstr sent(xml);
                outcome = SendHALControl(ZRNHAL_CC_SET_CURRENT, sent.get(), nullptr, nullptr, nullptr);
            }
        }
    }
    // A busy answer reports the scanner in use, any other failure reports no connection, and
    // success reloads the whole form from the device.
    if (outcome == ZRNHAL_RESULT_BUSY)
        ShowError(kInUse);
    else if (outcome != plat::S_OK)
        ShowError(kNoConnection);
    else
        GetScannerInfo();
    emit moduleSettingsHaveChanged(this);
    button->setEnabled(true);
}

// Puts the device's default for the chosen time-out into its spin box and sends it through
// SetTimeout. A failed fetch or a missing default shows no connection instead.
void RJScannerQTModule::ResetTimeout(bool sleep) {
    if (!m_pHAL) {
        ShowError(kNoConnection);
        return;
    }
    const Ui::RJScannerQTModuleConfigPanel& ui = m_cfgUi;
    QPushButton* button = sleep ? ui.m_btnScnrCfgTimeoutReset : ui.m_btnScnrCfgOffTimeoutReset;
    button->setEnabled(false);
    MSXML6StoreSTL document;
    // -1 marks "no default"; GetAttributeInt also answers -1 when the attribute is missing.
    int defaultValue = -1;
    if (FetchDocument(ZRNHAL_CC_GET_CURRENT, document) == plat::S_OK &&
        document.SetContext(sleep ? u"//SleepTimeout/Range/Value"
                                  : u"//./HardwareSettings/OffTimeout/Range/Value"))
        defaultValue = document.GetAttributeInt(u"Default", -1);
    if (defaultValue >= 0) {
        (sleep ? ui.m_spnScnrCfgPwrSave : ui.m_spnScnrCfgPwrOff)->setValue(defaultValue);
        // SetTimeout handles its own Set button and emits the settings-changed signal itself, so
        // the signal below is a second one.
        SetTimeout(sleep);
    } else {
        ShowError(kNoConnection);
    }
    emit moduleSettingsHaveChanged(this);
    button->setEnabled(true);
}

// Runs one HAL control while the scanner is locked for this process, and sends no input string
// when `text` is empty. A failed control is reported only for the lamp; other calls reload the
// form instead. The result is false only when locking or unlocking fails, each with its own
// message, so true does not mean the control itself succeeded.
bool RJScannerQTModule::RunLocked(LONG code, const std::u16string& text, VARIANT* input, bool isLamp) {
    if (!m_pHAL) {
        ShowError(kNoConnection);
        return false;
    }
    LONG status = 0;
    HRESULT hr = m_pHAL->LockScanner(static_cast<LONG>(plat::GetCurrentProcessId()), &status, 5000);
    if (hr == ZRNHAL_RESULT_BUSY) {
        ShowError(kInUse);
        return false;
    }
    if (hr != plat::S_OK) {
        ShowError(kNoConnection);
        return false;
    }
    const plat::Bstr in(text);
    // The unlock below runs whether this control succeeded or not.
    hr = SendHALControl(code, text.empty() ? nullptr : in.get(), nullptr, input, nullptr);
    if (isLamp && plat::FAILED(hr)) ShowError(kNoConnection);
    if (m_pHAL->UnlockScanner(&status) != plat::S_OK) {
        ShowError(kNoConnection);
        return false;
    }
    // Counter and device resets change what the form shows, so it is reloaded. Lamp changes leave
    // it as it is.
    if (!isLamp) GetScannerInfo();
    return true;
}

// Switches the lamp item on (1) or off (0), sent as a 32-bit unsigned value.
void RJScannerQTModule::Lamp(bool on) {
    VARIANT value;
    plat::VariantInit(&value);
    value.vt = plat::VT_UI4;
    value.ulVal = on ? 1 : 0;
    RunLocked(ZRNHAL_CC_EXEC_CONTROL, u"//Item[@ID='Lamp1']", &value, true);
}

void RJScannerQTModule::ResetButton(const std::u16string& counter) {
    VARIANT value;
    plat::VariantInit(&value);
    value.vt = plat::VT_UI4;
    value.ulVal = 0;
    // Example: "PadScanCount" becomes "/ZRNScanner/PadScanCount", the path the form reads it from,
    // and that counter is set to 0.
    RunLocked(ZRNHAL_CC_RESET_SCANNER_COUNTER, u"/ZRNScanner/" + counter, &value, false);
}

// Sets the carrier-sheet box from the current CarrierSheetMode value in the capability document.
// Only "On" checks it; the box is unchecked when there is no HAL, no document or no current value.
void RJScannerQTModule::UpdateDocSettings() {
    QCheckBox* carrier = m_docUi.m_chkScnrDocCarrier;
    if (!carrier) return;
    // Signals are blocked so showing the device state does not fire the box's own change handling.
    // The earlier blocking state is restored afterwards.
    const bool blocked = carrier->blockSignals(true);
    bool on = false;
    MSXML6StoreSTL caps;
    std::u16string text;
    if (m_pHAL && FetchDocument(ZRNHAL_CC_GET_SUPPORTED, caps) == plat::S_OK &&
        caps.GetString(u"/.//CarrierSheetMode/Enum/Value[@IsCurrent='true']", text))
        on = text == u"On";
    carrier->setChecked(on);
    carrier->blockSignals(blocked);
}

void RJScannerQTModule::on_m_btnScnrCfgTimeoutSet_clicked(bool) {
    SetTimeout(true);
}
void RJScannerQTModule::on_m_btnScnrCfgOffTimeoutSet_clicked(bool) {
    SetTimeout(false);
}
void RJScannerQTModule::on_m_btnScnrCfgTimeoutReset_clicked(bool) {
    ResetTimeout(true);
}
void RJScannerQTModule::on_m_btnScnrCfgOffTimeoutReset_clicked(bool) {
    ResetTimeout(false);
}

// The Sleep button turns the lamp off and the Wake button turns it on. The signal is emitted even
// when the lamp call fails.
void RJScannerQTModule::on_m_btnScnrCfgSleep_clicked(bool) {
    Lamp(false);
    emit moduleSettingsHaveChanged(this);
}
void RJScannerQTModule::on_m_btnScnrCfgWake_clicked(bool) {
    Lamp(true);
    emit moduleSettingsHaveChanged(this);
}
void RJScannerQTModule::on_m_btnScnrCfgResetDevice_clicked(bool) {
    // The signal is emitted only when both the lock and the unlock succeeded.
    if (RunLocked(ZRNHAL_CC_RESET_HARDWARE, {}, nullptr, false)) emit moduleSettingsHaveChanged(this);
}

// Every counter handler passes the name that follows "/ZRNScanner/" in the information document.
void RJScannerQTModule::CounterReset(const char16_t* counter) {
    ResetButton(counter);
    emit moduleSettingsHaveChanged(this);
}
void RJScannerQTModule::on_m_btnScnrCfgPadCtReset_clicked(bool) {
    CounterReset(u"PadScanCount");
}
void RJScannerQTModule::on_m_btnScnrCfgRollerCtReset_clicked(bool) {
    CounterReset(u"RollerScanCount");
}
void RJScannerQTModule::on_m_btnScnrCfgCleanedCtReset_clicked(bool) {
    CounterReset(u"ClearRollerScanCount");
}
void RJScannerQTModule::on_m_btnScnrCfgScanHistorySimplexReset_clicked(bool) {
    CounterReset(u"ADFSimplexCount");
}
void RJScannerQTModule::on_m_btnScnrCfgScanHistoryDuplexReset_clicked(bool) {
    CounterReset(u"ADFDuplexCount");
}
void RJScannerQTModule::on_m_btnScnrCfgMultifeedCtReset_clicked(bool) {
    CounterReset(u"ADFMultifeedCount");
}
void RJScannerQTModule::on_m_btnScnrCfgJamCtReset_clicked(bool) {
    CounterReset(u"ADFJamCount");
}
void RJScannerQTModule::on_m_btnScnrCfgScanHistoryFlatbedReset_clicked(bool) {
    CounterReset(u"FlatbedScanCount");
}
