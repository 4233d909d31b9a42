// The scanner's usage counters, copied from its info document into the registry for the settings panel.
#include <array>
#include <string>
#include <string_view>
#include "hal/scanner/hw_props.h"
#include "hal/scanner/zrn_hal_scanner_base.h"
#include "lld/contract/command_words.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "platform/registry/unique_key.h"

namespace {

// In the order the panel lists them; the info document puts each one's element before any longer name
// that contains it, which is what makes the plain text search below find the right one.
constexpr std::array<const char16_t*, 10> kCounters = {
    u"PadScanCount",         u"SeparationRollerScanCount", u"RollerScanCount", u"ADFCount",
    u"ClearRollerScanCount", u"ADFSimplexCount",           u"ADFDuplexCount",  u"ADFMultifeedCount",
    u"ADFJamCount",          u"FlatbedScanCount"};
constexpr std::u16string_view kSerialStart = u"<SerialNumber><![CDATA[";
constexpr std::u16string_view kSerialEnd = u"]]></SerialNumber>";
constexpr plat::DWORD kMissing = 0xFFFFFFFF;

// The decimal number one character after the first `name` in the text (the character skipped closes the
// opening tag); 0 when the name is absent or no digits follow. Too large a number stops at the maximum.
plat::DWORD CounterValue(std::u16string_view text, std::u16string_view name) {
    const std::size_t at = text.find(name);
    if (at == text.npos) return 0;
    std::size_t i = at + name.size() + 1;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        if (value > kMissing) return kMissing;
    }
    return static_cast<plat::DWORD>(value);
}

std::u16string SerialNumber(std::u16string_view text) {
    const std::size_t start = text.find(kSerialStart);
    if (start == text.npos) return {};
    const std::size_t from = start + kSerialStart.size();
    const std::size_t end = text.find(kSerialEnd, from);
    if (end == text.npos) return {};
    return std::u16string(text.substr(from, end - from));
}

// The serial becomes the last component of the key path: no separator, nothing unprintable, not empty.
bool UsableAsKeyName(std::u16string_view serial) {
    if (serial.empty()) return false;
    for (const char16_t c : serial)
        if (c == u'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

void CZRNHALScannerBase::UpdateCounters(void* hDevice) {
    if (!m_bUpdateCountersInRegistry || !DriverLoaded()) return;
    plat::Bstr info, result;
    if (!m_pfnControl(hDevice, ZRNLLD_CMD_GET_INFO, u"", info.out(), nullptr, 0, nullptr, nullptr,
                      result.out()) ||
        !info.get())
        return;
    const std::u16string_view text = info.view();
    std::array<plat::DWORD, kCounters.size()> values{};
    for (std::size_t i = 0; i < kCounters.size(); ++i)
        values[i] = CounterValue(text, kCounters[i]);
    const std::u16string serial = SerialNumber(text);
    if (!UsableAsKeyName(serial)) {
        LogError(u"UpdateCounters: the serial number \"%s\" cannot name a registry key", serial);
        return;
    }
    const std::u16string path = u"Software\\Brantomel\\" + ModelName(m_strLLDName) + u"\\Info\\" + serial;
    plat::UniqueKey key;
    if (plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                              plat::KEY_READ | plat::KEY_WRITE, nullptr, key.out(), nullptr) != 0)
        return;
    for (std::size_t i = 0; i < kCounters.size(); ++i) {
        plat::DWORD stored = kMissing;
        plat::DWORD size = sizeof stored;
        if (plat::RegQueryValueExW(key.get(), kCounters[i], nullptr, nullptr,
                                   reinterpret_cast<plat::BYTE*>(&stored), &size) != 0 ||
            size != sizeof stored)
            stored = kMissing;
        if (stored != values[i])
            plat::RegSetValueExW(key.get(), kCounters[i], 0, plat::REG_DWORD,
                                 reinterpret_cast<const plat::BYTE*>(&values[i]), sizeof values[i]);
    }
}
