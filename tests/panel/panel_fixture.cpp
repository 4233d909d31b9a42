/*
 * Gives each panel test its own environment and restores the old one afterwards. XDG_DATA_HOME
 * points into the temporary prefix. Message boxes go to a RecordingPrompter that appends to
 * boxes_. Rights are fixed to FixedRights{true, true} until the destructor clears them.
 * Translations are reset to the "C" locale by a load and unload at both ends.
 */
#include "tests/panel/panel_fixture.h"

#include <QFile>
#include <cstdlib>
#include "panel/device_key.h"
#include "panel/panel_translations.h"
#include "panel/user_rights.h"
#include "support/registry_key.h"

namespace kdx::testing {

PanelTest::PanelTest() {
    dataHome_ = prefix_.root() / "data-home";
    // Keep the caller's value so the destructor can put it back, or unset the variable if there
    // was none.
    if (const char* previous = std::getenv("XDG_DATA_HOME")) previousDataHome_ = previous;
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
    // No translations unless a test chooses a language.
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("C"));
    PanelTranslations::Load();
    PanelTranslations::Unload();
    auto prompter = std::make_unique<RecordingPrompter>(&boxes_);
    // Keep a raw pointer before InstallPrompter takes ownership, so answer() can still change the
    // reply.
    prompter_ = prompter.get();
    InstallPrompter(std::move(prompter));
    SetRightsForTesting(FixedRights{true, true});
}

PanelTest::~PanelTest() {
    SetRightsForTesting(std::nullopt);
    InstallPrompter(nullptr);
    // Drops what a test loaded, so the next one starts with the source texts.
    PanelTranslations::SetLocaleNameForTesting(QStringLiteral("C"));
    PanelTranslations::Load();
    PanelTranslations::Unload();
    PanelTranslations::SetLocaleNameForTesting(QString());
    if (previousDataHome_)
        ::setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

void PanelTest::writeDeviceKey(const std::u16string& name, const std::u16string& clsid,
                               const std::u16string& friendlyName, const std::u16string& model) {
    RegistryKey key;
    // A failed ASSERT returns only from this helper, so the calling test goes on after it.
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\" + name), 0);
    if (!clsid.empty()) {
        ASSERT_EQ(key.SetString(u"HAL_CLSID", clsid), 0);
    }
    ASSERT_EQ(key.SetString(u"FriendlyName", friendlyName), 0);
    ASSERT_EQ(key.SetString(u"HAL_MODEL", model), 0);
}

std::u16string PanelTest::deviceDescription() {
    QFile file(QStringLiteral(DEVICE_DESCRIPTION));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).toStdU16String();
}

}  // namespace kdx::testing
