// The LCD pages of the scanner object: the information page, the TWAIN ready screen and the event-profile
// pages, drawn in the console user's language and uploaded through the driver. The process-wide LCD state
// is read and written through its own accessors only, so no lock is held while the driver works or a page
// is drawn; two threads refreshing at once each upload whole pages, and the last upload of a slot shows.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>
#include "hal/scanner/installer_codes.h"
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_page_rules.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/render_lcd.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/utf.h"
#include "platform/files/native_file.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/wait.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"
#include "support/device_class_key.h"
#include "support/folders.h"
#include "support/registry_string.h"

namespace {

// InstalledVersion appends a packed upgrade code to this key; the name of the key's first value is
// the packed product code.
constexpr const char16_t* kUpgradeCodesKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\";
constexpr const char16_t* kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char16_t* kSegmentIndicator = u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]";
// The buffer size in characters given to RegEnumKeyExW for each profile subkey name.
constexpr plat::DWORD kProfileNameChars = 260;
// At most this many enumeration indices are examined, counting the ones that are skipped.
constexpr plat::DWORD kMaxProfiles = 8;
constexpr plat::DWORD kVersionChars = 32;
// The default byte cap of ReadString; longer values count as missing.
constexpr plat::DWORD kTextValueBytes = 2048;
// The processing icon's position in each rendered frame of a profile page that uses Pellix
// settings.
constexpr int kIconX = 96;
constexpr int kIconY = 53;

// Any nonzero status gives nullopt, so callers treat a missing key and a refused open the same
// way.
std::optional<plat::UniqueKey> OpenKey(plat::HKEY root, const std::u16string& path,
                                       plat::REGSAM access = plat::KEY_READ) {
    plat::UniqueKey key;
    if (plat::RegOpenKeyExW(root, path.c_str(), 0, access, key.out()) != 0) return std::nullopt;
    return key;
}

// A text value of at most `maxBytes` bytes, up to its first 0; none when missing, longer or not text.
std::optional<std::u16string> ReadString(plat::HKEY key, const char16_t* name,
                                         plat::DWORD maxBytes = kTextValueBytes) {
    return QueryRegistryString(key, name, maxBytes, StringEnd::FirstNul);
}

// A missing key and a missing value both give nullopt; callers use value_or(u"").
std::optional<std::u16string> ReadUserString(const std::u16string& path, const char16_t* name) {
    const auto key = OpenKey(plat::HKEY_USERS, path);
    if (!key) return std::nullopt;
    return ReadString(key->get(), name);
}

std::u16string UserKey(const std::u16string& strSid, std::u16string_view sub) {
    return strSid + std::u16string(sub);
}

// The profiles live in the console user's hive under a path named by the device's friendly name,
// so each device model has its own profiles.
std::u16string ProfilesKey(const std::u16string& strSid, const std::u16string& strFriendlyName) {
    return strSid + u"\\Software\\Brantomel\\Zentrova 4.0\\" + strFriendlyName;
}

// A frame of a page: its text drawn with a scroll, or a copy of the frame before.
struct FrameStep {
    std::u16string_view Text;
    plat::LONG Scroll = 0;
    bool CopyPrevious = false;
};

// The information page's frames: a blinking page alternates two unscrolled frames; a scrolling one holds
// two frames still, scrolls, and lingers on its last position.
std::vector<FrameStep> InfoFrames(std::u16string_view page, std::u16string_view alternate, int k) {
    if (!alternate.empty()) return {{page}, {alternate}};
    std::vector<FrameStep> steps{{page}};
    if (k < 5) return steps;
    steps.push_back({page});
    for (int i = 2; i <= k - 2; ++i)
        steps.push_back({page, (i - 2) * 10});
    steps.push_back({page, 0, true});
    return steps;
}

// A profile page's frames: two still frames, then the scroll to the last frame.
std::vector<FrameStep> ProfileFrames(std::u16string_view page, int k) {
    std::vector<FrameStep> steps{{page}};
    if (k <= 4) return steps;
    steps.push_back({page});
    for (int i = 2; i <= k - 1; ++i)
        steps.push_back({page, (i - 2) * 10});
    return steps;
}

// Draws the frames one after the other into one upload buffer; none when the buffer cannot be had.
std::optional<std::vector<plat::BYTE>> DrawFrames(CRenderLCD& renderer, const std::vector<FrameStep>& steps,
                                                  bool bIcon) {
    std::vector<plat::BYTE> frames;
    try {
        frames.resize(steps.size() * kLcdFrameSize);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::span<plat::BYTE> frame = std::span(frames).subspan(i * kLcdFrameSize, kLcdFrameSize);
        // A copy step duplicates the previous frame's bytes without rendering. A copy step at
        // index 0 is rendered instead.
        if (steps[i].CopyPrevious && i > 0) {
            std::memcpy(frame.data(), frames.data() + (i - 1) * kLcdFrameSize, kLcdFrameSize);
            continue;
        }
        plat::LONG widest = 0;
        // The callers have already called RenderText with true to measure widest for
        // LcdFrameCount; here the argument is false and widest is discarded.
        renderer.RenderText(steps[i].Text, false, widest, steps[i].Scroll);
        // The icon is drawn after the text, so it sits over it; copied frames already carry it.
        if (bIcon) renderer.DrawIcon(LcdProcessingIcon(), kIconX, kIconY, kLcdIconWidth, kLcdIconHeight);
        renderer.GetBitmapFile(frame, kLcdFramePixelSize, 1, false);
    }
    return frames;
}

// For example, prefix "F2" with 6 frames gives "F2N6".
std::u16string PageName(std::u16string_view prefix, std::size_t frames) {
    return std::u16string(prefix) + u"N" + plat::toUtf16(std::to_string(frames));
}

std::u16string SlotPrefix(plat::DWORD dwSlot) {
    return u"F" + plat::toUtf16(std::to_string(dwSlot));
}

bool IsSlotName(std::u16string_view name) {
    // Only "F1" to "F9" pass; "F10", "f1" and "F0" are rejected.
    return name.size() == 2 && name[0] == u'F' && name[1] >= u'1' && name[1] <= u'9';
}

bool HasSetting(std::u16string_view config, std::u16string_view setting) {
    // A plain substring search anywhere in the config text.
    return config.find(setting) != std::u16string_view::npos;
}

}  // namespace

// Returns no font, so MakeLcdRenderer takes its second branch and uses the renderer's default
// font.
std::unique_ptr<ILcdFont> CZRNHALScanner::CreateLcdFont(int) {
    return nullptr;
}

std::unique_ptr<CRenderLCD> CZRNHALScanner::MakeLcdRenderer(int nLanguage) {
    std::unique_ptr<ILcdFont> font = CreateLcdFont(nLanguage);
    if (font)
        return std::make_unique<CRenderLCD>(kLcdFrameWidth, kLcdFrameHeight, nLanguage, std::move(font));
    return std::make_unique<CRenderLCD>(kLcdFrameWidth, kLcdFrameHeight, nLanguage);
}

// The same friendly name picks the profiles key and names the update event in RefreshProfilePages.
std::u16string CZRNHALScanner::FriendlyName() {
    return FindDeviceKeyValue(u"FriendlyName", m_strDevicePath);
}

// A nonzero m_dwLcdLanguage is used as the language id, cut to its low 16 bits. Otherwise the
// console user's Locale is tried, then LocaleName. With no console user the id stays 0, and
// LcdLanguageIndex maps that.
int CZRNHALScanner::GetLcdLanguage() {
    plat::WORD langId = static_cast<plat::WORD>(m_dwLcdLanguage);
    if (m_dwLcdLanguage == 0) {
        const std::u16string sid = GetConsoleUserSid();
        if (!sid.empty()) {
            const std::u16string international = UserKey(sid, u"\\Control Panel\\International");
            langId = LangIdFromLocale(ReadUserString(international, u"Locale").value_or(u""));
            if (langId == 0)
                langId = LangIdFromLocaleName(ReadUserString(international, u"LocaleName").value_or(u""));
        }
    }
    return LcdLanguageIndex(langId);
}

// The device handle is copied under m_csLock and the driver is called outside it. The result is
// false when the driver is not loaded, when the call fails, or when it returns no document.
bool CZRNHALScanner::ReadDeviceInfo(std::u16string& strInfo) {
    if (!DriverLoaded()) return false;
    void* device = nullptr;
    {
        plat::MutexLock lock(m_csLock);
        device = m_hDevice;
    }
    plat::Bstr document, result;
    if (!m_pfnControl(device, ZRNLLD_CMD_GET_INFO, u"", document.out(), nullptr, 0, nullptr, nullptr,
                      result.out()) ||
        !document.get())
        return false;
    strInfo.assign(document.get(), plat::SysStringLen(document.get()));
    return true;
}

void CZRNHALScanner::UploadLcdPage(std::u16string_view strName, std::span<plat::BYTE> frames) {
    if (!DriverLoaded()) return;
    void* device = nullptr;
    {
        plat::MutexLock lock(m_csLock);
        device = m_hDevice;
    }
    // The view is copied into a string so that a terminated pointer can be passed to Command.
    const std::u16string name(strName);
    Command(device, ZRNLLD_CMD_WRITE_LCD, name.c_str(), frames.data(), frames.size(), nullptr, nullptr);
}

// Page mode 1 gives details, 2 gives software versions, and anything else gives counters, with any
// mode other than 0 reset to 0. strAlternate is only written when a counter has reached its
// maximum.
std::u16string CZRNHALScanner::InfoPageText(int nLanguage, std::u16string& strAlternate) {
    LcdState& state = LcdState::Instance();
    plat::DWORD mode = state.LcdPageMode();
    if (mode == 1) {
        std::u16string info;
        // If the read fails, info stays empty and both firmware and serial come out empty.
        ReadDeviceInfo(info);
        const std::u16string firmware =
            TextBetween(info, u"<FirmwareVersion><![CDATA[", u"]]></FirmwareVersion>");
        std::u16string serial = TextBetween(info, u"<SerialNumber><![CDATA[", u"]]></SerialNumber>");
        // Only ASCII a to z are upper-cased; other characters pass unchanged.
        std::transform(serial.begin(), serial.end(), serial.begin(), [](char16_t c) {
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        });
        return DetailsPageText(nLanguage, firmware, serial);
    }
    if (mode == 2)
        return SoftwarePageText(nLanguage, InstalledVersion(kDriverUpgradeCode, nLanguage),
                                InstalledVersion(kPellixUpgradeCode, nLanguage),
                                InstalledVersion(kQZ4UpgradeCode, nLanguage));
    if (mode != 0) state.SetLcdPageMode(0);
    std::u16string info;
    // A failed read gives all-zero counters, which stay below the default maximums.
    const LcdCounters counters = ReadDeviceInfo(info) ? ParseLcdCounters(info) : LcdCounters{};
    const LcdCounterMaximums maximums = state.CounterMaximums();
    if (AnyCounterAtMaximum(counters, maximums))
        strAlternate = CountersPageText(nLanguage, counters, &maximums);
    return CountersPageText(nLanguage, counters);
}

// Always returns true. The first RenderText call measures the widest line, which sets the frame
// count. A blinking page uploads two frames, otherwise LcdFrameCount decides.
bool CZRNHALScanner::RenderInfoPage(plat::DWORD dwSlot) {
    const int language = GetLcdLanguage();
    std::u16string alternate;
    const std::u16string page = InfoPageText(language, alternate);
    const std::unique_ptr<CRenderLCD> renderer = MakeLcdRenderer(language);
    plat::LONG widest = 0;
    renderer->RenderText(page, true, widest, 0);
    const std::vector<FrameStep> steps = InfoFrames(page, alternate, LcdFrameCount(widest));
    if (auto frames = DrawFrames(*renderer, steps, false))
        UploadLcdPage(PageName(SlotPrefix(dwSlot), steps.size()), *frames);
    return true;
}

// Odd slots 1 to 9 get the one-frame TWAIN text and even slots 2 to 8 get the info page. The
// returned TwainScreenId is what RefreshProfilePages stores as the screen id.
std::u16string CZRNHALScanner::ShowTwainReadyScreen() {
    const int language = GetLcdLanguage();
    const std::u16string_view text = LcdTexts(language).TwainReady;
    const std::unique_ptr<CRenderLCD> renderer = MakeLcdRenderer(language);
    plat::LONG widest = 0;
    renderer->RenderText(text, true, widest, 0);
    if (auto frame = DrawFrames(*renderer, {{text}}, false))
        for (plat::DWORD slot : {1u, 3u, 5u, 7u, 9u})
            UploadLcdPage(PageName(SlotPrefix(slot), 1), *frame);
    for (plat::DWORD slot : {2u, 4u, 6u, 8u})
        RenderInfoPage(slot);
    return TwainScreenId;
}

// Unlike GetLcdLanguage, this uses only the Locale value and ignores m_dwLcdLanguage. It returns
// the markup of the last profile page drawn, or an empty string when there is no console user, no
// EventProfiles key or no usable profile.
std::u16string CZRNHALScanner::RenderProfilePages(plat::WORD& wLangId) {
    std::u16string screen;
    wLangId = 0;
    const std::u16string sid = GetConsoleUserSid();
    if (sid.empty()) return screen;
    wLangId = LangIdFromLocale(
        ReadUserString(UserKey(sid, u"\\Control Panel\\International"), u"Locale").value_or(u""));
    const int language = LcdLanguageIndex(wLangId);
    // The low byte of the language id decides bCjk, which leaves out the bold escapes.
    const bool cjk = (wLangId & 0xFF) == 4 || (wLangId & 0xFF) == 0x12;
    const std::u16string root = ProfilesKey(sid, FriendlyName());
    const auto profiles = OpenKey(plat::HKEY_USERS, root + u"\\EventProfiles");
    if (!profiles) return screen;
    const auto scanProfiles = OpenKey(plat::HKEY_USERS, root + u"\\ScanProfiles");
    std::u16string pellixModule;
    // The Pellix module is checked once for all profiles.
    const bool pellixInstalled =
        CommonFilesX86MakerPath(pellixModule) &&
        plat::GetFileAttributesW((pellixModule + u"Pellix.dll").c_str()) != plat::INVALID_FILE_ATTRIBUTES;
    plat::DWORD examined = 0;
    for (; examined < kMaxProfiles; ++examined) {
        char16_t name[kProfileNameChars] = {};
        plat::DWORD length = kProfileNameChars;
        const plat::LSTATUS status =
            plat::RegEnumKeyExW(profiles->get(), examined, name, &length, nullptr, nullptr, nullptr, nullptr);
        // Other errors, such as a name too long for the buffer, skip only this index.
        if (status == plat::ERROR_NO_MORE_ITEMS) break;
        if (status != 0) continue;
        const std::u16string keyName(name, length);
        plat::UniqueKey profileKey;
        if (plat::RegOpenKeyExW(profiles->get(), name, 0, plat::KEY_READ, profileKey.out()) != 0) continue;
        LcdProfile profile;
        const auto profileName = ReadString(profileKey.get(), u"Name");
        // A profile with no Name is skipped quietly, before the slot check that logs.
        if (!profileName) continue;
        if (!IsSlotName(keyName)) {
            LogInfo(u"RenderProfilePages - profile key %s names no function slot, skipped", keyName);
            continue;
        }
        profile.Name = *profileName;
        profile.Transfer = plat::queryDwordValue(profileKey.get(), u"Transfer").value_or(0);
        profile.Link = ReadString(profileKey.get(), u"Link");
        bool icon = false;
        const auto scanConfig = ReadString(profileKey.get(), u"ScanConfig");
        // The scan profile's key name comes from the profile: it names one subkey, never a path.
        plat::UniqueKey scanKey;
        // ScanConfig must name one direct subkey: a value containing a backslash, or a missing
        // ScanProfiles key, leaves the profile's defaults in place.
        if (scanConfig && scanProfiles && scanConfig->find(u'\\') == std::u16string::npos &&
            plat::RegOpenKeyExW(scanProfiles->get(), scanConfig->c_str(), 0, plat::KEY_READ, scanKey.out()) ==
                0) {
            profile.ScanName = ReadString(scanKey.get(), u"Name").value_or(u"Ready");
            const plat::DWORD dataType = plat::queryDwordValue(scanKey.get(), u"DataType").value_or(0);
            // DataType 2 maps to grey (1), 4 maps to colour (2), and any other value, including a
            // missing one, maps to black and white (0).
            profile.ColourMode = dataType == 2 ? 1 : dataType == 4 ? 2 : 0;
            const plat::DWORD resolution = plat::queryDwordValue(scanKey.get(), u"Xresolution").value_or(0);
            // A missing or zero Xresolution shows as 300.
            profile.Resolution = resolution == 0 ? 300 : resolution;
            profile.Width = plat::queryDwordValue(scanKey.get(), u"PageWidth").value_or(0);
            profile.Height = plat::queryDwordValue(scanKey.get(), u"PageHeight").value_or(0);
            const std::u16string pellix = ReadString(scanKey.get(), u"PellixConfig").value_or(u"");
            // The Pellix settings and the icon apply only when the module exists and the scan
            // profile has a nonempty PellixConfig.
            if (pellixInstalled && !pellix.empty()) {
                icon = true;
                if (HasSetting(pellix, u"AutoColorDetect=1")) profile.ColourMode = 3;
                if (HasSetting(pellix, u"AutoCrop=1")) profile.AutoSize = true;
            }
        }
        const std::u16string page = ProfilePageText(language, profile, cjk);
        const std::unique_ptr<CRenderLCD> renderer = MakeLcdRenderer(language);
        plat::LONG widest = 0;
        renderer->RenderText(page, true, widest, 0);
        const std::vector<FrameStep> steps = ProfileFrames(page, LcdFrameCount(widest));
        if (auto frames = DrawFrames(*renderer, steps, icon))
            UploadLcdPage(PageName(keyName, steps.size()), *frames);
        // Each page overwrites screen, so the last profile drawn becomes the returned screen id.
        screen = page;
    }
    // Reaching eight indices without ERROR_NO_MORE_ITEMS, even when the eighth index was the last
    // key, also draws the info page into slot 9.
    if (examined == kMaxProfiles) RenderInfoPage(9);
    return screen;
}

// bForce is in and out. A signalled update event sets it, and it is cleared once the screen id has
// been stored. Without force, nothing is redrawn after a screen id has been stored.
void CZRNHALScanner::RefreshProfilePages(bool& bForce) {
    const std::u16string eventName = u"Global\\LCDProfilesUpdate " + FriendlyName();
    if (plat::HANDLE update = plat::OpenEventW(plat::EVENT_ALL_ACCESS, 0, eventName.c_str())) {
        if (plat::WaitForSingleObject(update, 0) == plat::WAIT_OBJECT_0) bForce = true;
        plat::CloseHandle(update);
    }
    LcdState& state = LcdState::Instance();
    if (!bForce && !state.ScreenId().empty()) return;
    // The saved segment indicator is sent back to the driver before the pages are redrawn.
    const plat::BYTE saved = state.SavedIndicator();
    if (saved != LcdState::kNoSavedIndicator) {
        void* device = nullptr;
        {
            plat::MutexLock lock(m_csLock);
            device = m_hDevice;
        }
        plat::DWORD value = saved;
        if (DriverLoaded())
            Command(device, ZRNLLD_CMD_SET_INDICATOR, kSegmentIndicator, &value, sizeof value, nullptr,
                    nullptr);
        // Cleared even when the driver is not loaded, so the saved value is sent at most once.
        state.SetSavedIndicator(LcdState::kNoSavedIndicator);
    }
    plat::WORD langId = 0;
    std::u16string screen = RenderProfilePages(langId);
    // With no profile page the TWAIN ready screen is drawn, and its id becomes the screen.
    if (screen.empty()) screen = ShowTwainReadyScreen();
    if (bForce || screen != state.ScreenId()) {
        state.SetScreenId(screen);
        bForce = false;
    }
}

// The upgrade-code key's first value name is unpacked into the product code, whose Uninstall entry
// (32-bit view) gives DisplayVersion. Any failed step, or a version longer than 32 units, gives
// the localized NotInstalled text.
std::u16string CZRNHALScanner::InstalledVersion(std::u16string_view strPackedUpgradeCode, int nLanguage) {
    const std::u16string notInstalled(LcdTexts(nLanguage).NotInstalled);
    const auto upgrade =
        OpenKey(plat::HKEY_LOCAL_MACHINE, kUpgradeCodesKey + std::u16string(strPackedUpgradeCode));
    if (!upgrade) return notInstalled;
    char16_t packed[kVersionChars + 1] = {};
    // The length is in characters and leaves room for the terminator.
    plat::DWORD length = kVersionChars + 1;
    if (plat::RegEnumValueW(upgrade->get(), 0, packed, &length, nullptr, nullptr, nullptr, nullptr) != 0)
        return notInstalled;
    const auto product = UnpackProductCode(std::u16string_view(packed, length));
    if (!product) return notInstalled;
    const auto uninstall =
        OpenKey(plat::HKEY_LOCAL_MACHINE, kUninstallKey + *product, plat::KEY_READ | plat::KEY_WOW64_32KEY);
    if (!uninstall) return notInstalled;
    // (32 + 1) * 2 = 66 bytes, so at most 33 UTF-16 units are accepted.
    const auto version = ReadString(uninstall->get(), u"DisplayVersion", (kVersionChars + 1) * 2);
    if (!version || version->size() > kVersionChars) return notInstalled;
    return *version;
}

std::u16string CZRNHALScanner::PaperName(plat::DWORD dwWidth, plat::DWORD dwHeight, int nLanguage) {
    return std::u16string(LcdPaperName(LcdPaperIndex(dwWidth, dwHeight), nLanguage));
}
