/*
 * Reads per-model settings from HWProps.ini in the model's folder under the 32-bit program files
 * maker path. The model name is cut from the driver file name, HWPropsInt looks up one integer
 * with a default, and ReadCounterMaximums stores three counters in the LCD state singleton.
 */
#include "hal/scanner/hw_props.h"

#include "hal/scanner/lcd_state.h"
#include "platform/files/private_profile.h"
#include "support/folders.h"

std::u16string ModelName(std::u16string_view strLLDName) {
    constexpr std::size_t kSuffix = 5;  // "J.dll"
    if (strLLDName.size() < kSuffix) return {};
    return std::u16string(strLLDName.substr(0, strLLDName.size() - kSuffix));
}

plat::UINT HWPropsInt(const std::u16string& strModel, const char16_t* section, const char16_t* key,
                      plat::INT defaultValue) {
    std::u16string folder;
    // Without a maker folder for the model there is no file to read, so the default is returned,
    // cast to unsigned like the profile reader's result.
    if (!ProgramFilesX86MakerPath(strModel.c_str(), folder)) return static_cast<plat::UINT>(defaultValue);
    const std::u16string file = folder + u"HWProps.ini";
    return plat::GetPrivateProfileIntW(section, key, defaultValue, file.c_str());
}

void ReadCounterMaximums(const std::u16string& strModel) {
    // Each absent key falls back to the value a default-constructed LcdCounterMaximums holds.
    const LcdCounterMaximums defaults;
    LcdState::Instance().SetCounterMaximums(
        {HWPropsInt(strModel, u"Counters", u"MaxPadCount", static_cast<plat::INT>(defaults.MaxPadCount)),
         HWPropsInt(strModel, u"Counters", u"MaxRollerCount",
                    static_cast<plat::INT>(defaults.MaxRollerCount)),
         HWPropsInt(strModel, u"Counters", u"MaxCleanCount",
                    static_cast<plat::INT>(defaults.MaxCleanCount))});
}
