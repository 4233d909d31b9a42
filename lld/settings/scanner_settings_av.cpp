/*
 * Implements the shared part of the model settings. Its methods read and write the device-data
 * cache under CDeviceDataLock, and ApplyNvData fills the HardwareSettings part of the
 * supported-settings store from the cached NVRAM and inquiry records. ConvertStoreToSettings
 * assigns the set document sources to the main, second and alternate windows and converts each
 * through the overridable ConvertXmlToSettingsForSource. The Use flags then pick which window the
 * getters return. SaveState and RestoreState copy the documents, the windows and the device's two
 * power minutes as a unit.
 */
#include "lld/settings/scanner_settings_av.h"

#include <algorithm>
#include <optional>
#include "lld/protocol/device_text.h"
#include "lld/settings/record_bytes.h"
#include "lld/settings/store_cursor.h"
#include "platform/base/format.h"

namespace {

std::u16string DateText(WORD year, WORD month, WORD day) {
    // Zero-pads the year, month and day to four, two and two digits, separated by spaces.
    return plat::FormatWC(u"%4.4d %2.2d %2.2d", year, month, day);
}

}  // namespace

CScannerSettings_AV::CScannerSettings_AV() = default;
CScannerSettings_AV::~CScannerSettings_AV() = default;

// Returns a copy taken under the lock, so the caller may use it after the lock is gone.
RudizorInq CScannerSettings_AV::CachedInquiryCopy() const {
    CDeviceDataLock lock;
    return lock.CachedInquiry();
}

bool CScannerSettings_AV::HasDeviceData() {
    CDeviceDataLock lock;
    // Both fields must be non-zero for the cached records to count as present.
    return lock.CachedInquiry().ProductQualifier != 0 && lock.CachedNVMData().BornDay != 0;
}

void CScannerSettings_AV::SetSleepTimeout(WORD minutes) {
    CDeviceDataLock lock;
    // Changes only the cached NVRAM record, not the device.
    lock.CachedNVMData().PowerSavingMinutes = minutes;
}

void CScannerSettings_AV::SetOffTimeout(WORD minutes) {
    CDeviceDataLock lock;
    lock.CachedNVMData().PowerOffMinutes = minutes;
}

bool CScannerSettings_AV::Uses16BitGamma() {
    const BYTE type = CachedInquiryCopy().ASICShadingTableType;
    return type != 0x80 && type != 0x81;
}

// The default does nothing; CKDXScannerSettings overrides it for carrier-sheet windows.
void CScannerSettings_AV::AdjustWindow(RudizorWindow& /*window*/) {}

void CScannerSettings_AV::SetWindowConstants(BYTE vspLength, WORD halftone, BYTE jpegHigh, BYTE jpegLow) {
    m_byVSPLength = vspLength;
    m_wHalftone = halftone;
    m_byJpegHigh = jpegHigh;
    m_byJpegLow = jpegLow;
}

void CScannerSettings_AV::SetLineAlignments(DWORD duplex, DWORD simplex, DWORD duplexJpeg,
                                            DWORD simplexJpeg) {
    m_dwDuplexLineAlign = duplex;
    m_dwSimplexLineAlign = simplex;
    m_dwDuplexJpegLineAlign = duplexJpeg;
    m_dwSimplexJpegLineAlign = simplexJpeg;
}

// Requires m_pStore to point at the supported-settings store. The three records are copied under
// the lock, and the lock is released before any store call because it is not recursive.
bool CScannerSettings_AV::ApplyNvData() {
    MSXML6StoreBSTR& store = *m_pStore;
    if (!store.SetContext(u"//HardwareSettings")) return false;
    // Remembers the HardwareSettings node so that each relative path below starts from it.
    const StorePosition hardware(store);
    RudizorNVMData nvm;
    RudizorInq inquiry;
    PowerTimeLimits limits;
    {
        CDeviceDataLock lock;
        nvm = lock.CachedNVMData();
        inquiry = lock.CachedInquiry();
        limits = lock.Limits();
    }

    // The two power times: the limits as attributes, the device's minutes as text.
    struct Timeout {
        const char16_t* path;
        WORD minimum, maximum, defaultValue, minutes;
        const char16_t* failure;
        bool fatal;
    };
    const Timeout timeouts[] = {
        {u"SleepTimeout/Range/Value", limits.sleepMinimum, limits.sleepMaximum, limits.sleepDefault,
         nvm.PowerSavingMinutes, u"ApplyNvData failed to set PowerSavingTime = %d", true},
        {u"OffTimeout/Range/Value", limits.offMinimum, limits.offMaximum, limits.offDefault,
         nvm.PowerOffMinutes, u"ApplyNvData failed to set PowerOffTime = %d", false},
    };
    for (const Timeout& t : timeouts) {
        hardware.Restore();
        // A timeout the description lacks is skipped. A failed sleep value aborts the call, while
        // a failed off value is only logged.
        if (!store.SetContext(t.path)) continue;
        store.SetAttributeInt(u"Minimum", t.minimum);
        store.SetAttributeInt(u"Maximum", t.maximum);
        store.SetAttributeInt(u"Default", t.defaultValue);
        if (!store.SetInt(static_cast<int>(t.minutes))) {
            LogError(t.failure, static_cast<int>(t.minutes));
            if (t.fatal) return false;
        }
    }
    // Counter names are looked up from HardwareSettings again.
    hardware.Restore();

    // Counters, only where the description has them.
    const DWORD simplex = nvm.ADFSimplexScanCount;
    const DWORD duplex = nvm.ADFDuplexScanCount;
    struct Counter {
        const char16_t* name;
        DWORD value;
        const char16_t* failure;
        bool fatal;
    };
    // ADFCount is the simplex count plus the duplex count. Only FlatbedScanCount may fail without
    // ending the call.
    const Counter counters[] = {
        {u"PadScanCount", nvm.PadScanCount, u"ApplyNvData failed to set PadScanCount = %d", true},
        {u"SeparationRollerScanCount", nvm.PadScanCount,
         u"ApplyNvData failed to set SeparationRollerScanCount = %d", true},
        {u"RollerScanCount", nvm.RollerCount, u"ApplyNvData failed to set RollerCount = %d", true},
        {u"ADFCount", simplex + duplex, u"ApplyNvData failed to set ADFCount = %d", true},
        {u"ADFSimplexCount", simplex, u"ApplyNvData failed to set ADFSingleModeScanCount = %d", true},
        {u"ADFDuplexCount", duplex, u"ApplyNvData failed to set ADFDuplexModeScanCount = %d", true},
        {u"ADFMultifeedCount", nvm.MultifeedCount, u"ApplyNvData failed to set MultifeedCount = %d", true},
        {u"ADFJamCount", nvm.JamCount, u"ApplyNvData failed to set JamCount = %d", true},
        {u"FlatbedScanCount", nvm.FlatbedScanCount, u"ApplyNvData failed to set FlatbedScanCount = %d",
         false},
    };
    for (const Counter& c : counters) {
        // -1 marks an absent counter, so a counter whose stored value is -1 is skipped as well.
        if (store.GetInt(c.name, -1) == -1) continue;
        if (!store.SetInt(c.name, static_cast<int>(c.value))) {
            LogError(c.failure, static_cast<int>(c.value));
            if (c.fatal) return false;
        }
    }

    // Texts, created where the description lacks them.
    const std::u16string texts[][3] = {
        {u"ProductName", m_strProductName, u"ApplyNvData failed to set ProductName = %s"},
        {u"VendorName", m_strVendorName, u"ApplyNvData failed to set VendorName = %s"},
        {u"ModelID", plat::FormatWC(u"%d", m_dwProductID), u""},
        {u"VendorID", plat::FormatWC(u"%d", m_dwVendorID), u""},
        {u"ScannerModel", m_strModelName, u"ApplyNvData failed to set ModelName = %s"},
        {u"SerialNumber", DeviceText(nvm.SerialNumber), u"ApplyNvData failed to set SerialNumber = %s"},
        {u"FirmwareVersion", DeviceText(inquiry.ProductReversion),
         u"ApplyNvData failed to set FirmwareVersion = %s"},
        {u"DriverVersion", m_strDriverVersion, u"ApplyNvData failed to set DriverVersion = %s"},
        {u"TWAINDSVersion", m_strDataSourceVersion, u"ApplyNvData failed to set TWAINDSVersion = %s"},
        {u"DateOfManufacture", DateText(nvm.BornYear, nvm.BornMonth, nvm.BornDay),
         u"ApplyNvData failed to set DateOfManufacture = %s"},
        {u"DateOfFirstScan", DateText(nvm.FirstScanYear, nvm.FirstScanMonth, nvm.FirstScanDay),
         u"ApplyNvData failed to set DateOfFirstScan = %s"},
    };
    // Every text must be stored. The first failure returns false and is logged unless its message
    // is empty, as it is for ModelID and VendorID.
    for (const auto& [name, value, failure] : texts) {
        if (!store.SetString(name.c_str(), value.c_str())) {
            if (!failure.empty()) LogError(failure.c_str(), value);
            return false;
        }
    }

    // A missing DefaultFirmwareVersion leaves the member empty; the CanUpdateFirmware write
    // decides the result.
    m_strDefaultFirmwareVersion = TextAt(store, u"DefaultFirmwareVersion").value_or(u"");
    return store.SetString(u"CanUpdateFirmware", m_bCanUpdateFirmware ? u"1" : u"0");
}

// Parses into a local store, which is discarded on return.
bool CScannerSettings_AV::ConvertXmlToSettings(const char16_t* strCurrentSettings) {
    MSXML6StoreBSTR store;
    if (!store.Initialize()) {
        LogError(u"ConvertXmlToSettings failed because MSXML6StoreBSTR.Initialize() failed");
        return false;
    }
    if (!store.ParseXML(strCurrentSettings)) {
        LogError(u"ConvertXmlToSettings failed to parse strCurrentSettings");
        return false;
    }
    return ConvertStoreToSettings(store);
}

bool CScannerSettings_AV::ConvertStoreToSettings(MSXML6StoreBSTR& store) {
    // Each match keeps a position, restored before its attributes are read.
    const auto sources = SelectAll(store, u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]");
    if (sources.empty()) {
        LogError(u"ConvertXmlToSettings cannot find current DocumentSource");
        return false;
    }
    // Sources beyond the third are ignored.
    const std::size_t count = std::min<std::size_t>(sources.size(), 3);
    std::vector<std::u16string> types, ids;
    for (std::size_t i = 0; i < count; ++i) {
        sources[i].Restore();
        const auto type = AttributeOf(store, u"Type");
        if (!type) {
            LogError(u"ConvertXmlToSettings cannot find DocumentSource type");
            return false;
        }
        const auto id = AttributeOf(store, u"ID");
        if (!id) {
            LogError(u"ConvertXmlToSettings cannot find DocumentSource ID");
            return false;
        }
        types.push_back(*type);
        ids.push_back(*id);
    }

    // Which source goes to which window: feeders first, the rear tray second.
    int main = 0, second = -1, alternate = -1;
    auto feeder = [&](int i) { return types[static_cast<std::size_t>(i)] == u"Feeder"; };
    auto rear = [&](int i) { return ids[static_cast<std::size_t>(i)] == u"RearTray"; };
    if (count == 2) {
        if (feeder(1))
            main = 1, second = 0;
        else
            main = 0, second = 1;
    } else if (count == 3) {
        // With three sources, one becomes the alternate: 0 when 1 and 2 are both feeders, else 1
        // when only 2 is, else 2. Of the other two, a single rear tray goes second and the other
        // source becomes main.
        if (feeder(2) && feeder(1)) {
            if (rear(1))
                main = 2, second = 1, alternate = 0;
            else
                main = 1, second = 2, alternate = 0;
        } else if (feeder(2)) {
            if (rear(2))
                main = 0, second = 2, alternate = 1;
            else
                main = 2, second = 0, alternate = 1;
        } else if (rear(1)) {
            main = 0, second = 1, alternate = 2;
        } else {
            main = 1, second = 0, alternate = 2;
        }
    }

    // Every window is converted into scratch space; the object's windows change only when all succeed.
    SettingsWindow windows[3];
    // Slot 0 holds the second window, slot 1 the alternate and slot 2 the main, matching the
    // assignments below.
    const int order[3] = {second, alternate, main};
    for (int slot = 0; slot < 3; ++slot) {
        const int source = order[slot];
        if (source < 0) continue;
        sources[static_cast<std::size_t>(source)].Restore();
        // A failed source returns at once and leaves the members as they were.
        if (!ConvertXmlToSettingsForSource(store, windows[slot])) return false;
        windows[slot].sourceId = ids[static_cast<std::size_t>(source)];
    }
    // An unused slot resets its window to a default SettingsWindow.
    m_SecondWindow = second >= 0 ? windows[0] : SettingsWindow{};
    m_AlternateWindow = alternate >= 0 ? windows[1] : SettingsWindow{};
    m_MainWindow = windows[2];
    m_bSecondWindow = second >= 0 ? 1 : 0;
    m_bAlternateWindow = alternate >= 0 ? 1 : 0;
    // Every successful conversion selects the main window again.
    m_bUseSecondWindow = 0;
    m_bUseAlternateWindow = 0;
    return true;
}

const SettingsWindow& CScannerSettings_AV::SelectedWindow() const {
    // The alternate flag wins over the second flag.
    if (m_bUseAlternateWindow) return m_AlternateWindow;
    if (m_bUseSecondWindow) return m_SecondWindow;
    return m_MainWindow;
}

const RudizorWindow& CScannerSettings_AV::GetWindowDescription() const {
    return SelectedWindow().descriptor;
}

void CScannerSettings_AV::GetGammaTable(const BYTE** red, const BYTE** green, const BYTE** blue,
                                        DWORD* size) {
    const SettingsWindow& window = SelectedWindow();
    if (red) *red = window.gamma.data();
    // The buffer holds the red, green and blue tables back to back, kGammaTableSize bytes each.
    if (green) *green = window.gamma.data() + kGammaTableSize;
    if (blue) *blue = window.gamma.data() + 2 * kGammaTableSize;
    // The reported size follows Uses16BitGamma of the cached inquiry: 512 or 256.
    if (size) *size = Uses16BitGamma() ? 512 : 256;
}

void CScannerSettings_AV::GetMartix(const BYTE** matrix16, WORD* last) const {
    const SettingsWindow& window = m_bUseSecondWindow ? m_SecondWindow : m_MainWindow;
    if (matrix16) *matrix16 = window.matrix.abValues;
    if (last) *last = window.matrix.wLast;
}

const std::u16string& CScannerSettings_AV::GetDocumentSourceID() const {
    return SelectedWindow().sourceId;
}

// Captures the supported document's XML, the current text when there is one, all three windows
// with their present flags, and the device's cached power minutes; the Use flags are not kept.
std::unique_ptr<CScannerSettings_AV::SavedState> CScannerSettings_AV::SaveState() {
    auto state = std::make_unique<SavedState>();
    m_pStore->GetXML(state->supported);
    if (m_bstrCurrent.get()) state->current = plat::Bstr(m_bstrCurrent.view());
    state->main = m_MainWindow;
    state->second = m_SecondWindow;
    state->alternate = m_AlternateWindow;
    state->secondSet = m_bSecondWindow;
    state->alternateSet = m_bAlternateWindow;
    // The lock is taken only after the store calls, and only for the two minutes.
    CDeviceDataLock lock;
    state->sleepMinutes = lock.CachedNVMData().PowerSavingMinutes;
    state->offMinutes = lock.CachedNVMData().PowerOffMinutes;
    return state;
}

void CScannerSettings_AV::RestoreState(const SavedState& state) {
    auto store = std::make_unique<MSXML6StoreBSTR>();
    // The documents are replaced only when the saved supported text is present and parses; the
    // windows and minutes are restored either way.
    if (state.supported.get() && store->ParseXML(state.supported.get()))
        CommitDocuments(std::move(store),
                        state.current.get() ? plat::Bstr(state.current.view()) : plat::Bstr());
    m_MainWindow = state.main;
    m_SecondWindow = state.second;
    m_AlternateWindow = state.alternate;
    m_bSecondWindow = state.secondSet;
    m_bAlternateWindow = state.alternateSet;
    // Writes the minutes back into the cached NVRAM record only.
    CDeviceDataLock lock;
    lock.CachedNVMData().PowerSavingMinutes = state.sleepMinutes;
    lock.CachedNVMData().PowerOffMinutes = state.offMinutes;
}
