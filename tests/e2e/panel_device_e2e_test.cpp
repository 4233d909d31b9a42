// The settings panel's device page against the real scanner chain: KDXQJ.dll loaded as a Qt host loads
// it, in this process on the offscreen platform, given the installed in-process module opened on the
// service that kdx-scmd's boot started, with kdx-simd as the scanner. What the page shows and what its
// buttons change is read back from the simulator.
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPluginLoader>
#include <QSpinBox>
#include <QTimer>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "hal/contract/hal_definitions.h"
#include "hal/contract/izrnhal.h"
#include "panel/device_key.h"
#include "panel/quv_module_interfaces.h"
#include "platform/base/utf.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/class_objects.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "sim/kdx_model.h"
#include "support/registry_key.h"
#include "tests/testing/installed_service.h"

namespace kdx::testing {
namespace {

// The simulator's NVRAM counters and times by the names of its "nvram" answer; empty when it did not
// answer "ok".
std::map<std::string, std::uint32_t> SimNvram(SimDaemon& daemon) {
    std::istringstream words(daemon.command("nvram"));
    std::string word;
    std::map<std::string, std::uint32_t> values;
    if (!(words >> word) || word != "ok") return values;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos)
            values[word.substr(0, equals)] = static_cast<std::uint32_t>(std::stoul(word.substr(equals + 1)));
    }
    return values;
}

// A string value of the installed device key 0000.
std::u16string DeviceKeyString(const char16_t* name) {
    RegistryKey key;
    std::u16string value;
    if (key.Open(plat::HKEY_LOCAL_MACHINE, std::u16string(kStillImageClassKey) + u"\\0000", plat::KEY_READ) ==
        0)
        key.GetString(name, value);
    return value;
}

// Code 14 and 15 as a host sends them, without buffers.
plat::HRESULT SendControl(plat::IZRNHAL& hal, plat::LONG code, const std::u16string& text) {
    plat::VARIANT in, out;
    plat::VariantInit(&in);
    plat::VariantInit(&out);
    plat::Bstr input(text), output;
    const plat::HRESULT hr = hal.Control(code, text.empty() ? nullptr : input.get(), output.out(), &in, &out);
    plat::VariantClear(&out);
    return hr;
}

class PanelDevice : public InstalledServiceFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledServiceFixture::SetUp());
        // A message box would wait for a person: each one is taken down and its text kept, for the test
        // to fail on.
        QObject::connect(&boxWatch_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes_.push_back(box->text().toStdString());
                box->reject();
            }
        });
        boxWatch_.start(20);
        // The test's own group as the administrators' group, so the rights-gated reset buttons are enabled.
        const group* own = ::getgrgid(::getegid());
        ASSERT_NE(own, nullptr);
        RegistryKey rights;
        ASSERT_EQ(rights.Create(plat::HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX"), 0);
        ASSERT_EQ(rights.SetString(u"AdminGroup", plat::toUtf16(own->gr_name)), 0);
        ASSERT_NO_FATAL_FAILURE(startManager());

        plat::CoInitialize(nullptr);
        apartment_ = true;
        const std::u16string halClsid = DeviceKeyString(u"HAL_CLSID");
        plat::CLSID inproc{};
        ASSERT_EQ(plat::CLSIDFromString(DeviceKeyString(u"INPROC_CLSID").c_str(), &inproc), plat::S_OK);
        ASSERT_EQ(
            plat::CoCreateInstance(inproc, nullptr, plat::CLSCTX_ALL, plat::IID_IZRNHAL, hal_.outVoid()),
            plat::S_OK);
        ASSERT_EQ(SendControl(*hal_.get(), ZRNHAL_CC_OPEN_SCANNER, OpenScannerDocument(halClsid)),
                  plat::S_OK);
        opened_ = true;

        loader_.setFileName(QStringLiteral(KDXQJ_PATH));
        module_ = loader_.instance();
        auto* base = qobject_cast<IQuvModuleBase*>(module_);
        auto* cfg = qobject_cast<IQuvModuleCfgPanel*>(module_);
        ASSERT_TRUE(base && cfg) << loader_.errorString().toStdString();
        QString guid = QString::fromStdU16String(halClsid);
        base->setGuid(guid);
        base->setModule_Instance(hal_.get());
        page_ = cfg->getCfgPanelUI(0);
        ASSERT_NE(page_, nullptr);
    }

    void TearDown() override {
        boxWatch_.stop();
        delete module_;
        if (opened_) {
            EXPECT_EQ(SendControl(*hal_.get(), ZRNHAL_CC_CLOSE_SCANNER, {}), plat::S_OK);
        }
        hal_.reset();
        if (apartment_) plat::CoUninitialize();
        InstalledServiceFixture::TearDown();
        for (const std::string& box : boxes_)
            ADD_FAILURE() << "message box: " << box;
    }

    // The page's widget of this name; null, with a failure, when it has none.
    template <typename Widget>
    Widget* widget(const char* name) const {
        auto* found = page_->findChild<Widget*>(QLatin1String(name));
        if (!found) ADD_FAILURE() << "no widget " << name;
        return found;
    }
    std::string text(const char* label) const {
        const QLabel* found = widget<QLabel>(label);
        return found ? found->text().toStdString() : std::string();
    }
    // Clicks the page's button of this name, as a person does; false when it has none or it is disabled.
    bool click(const char* name) const {
        QAbstractButton* button = widget<QAbstractButton>(name);
        if (!button || !button->isEnabled()) return false;
        button->click();
        return true;
    }

    bool apartment_ = false;
    plat::ComPtr<plat::IZRNHAL> hal_;
    bool opened_ = false;
    QPluginLoader loader_;
    QObject* module_ = nullptr;
    QWidget* page_ = nullptr;
    QTimer boxWatch_;
    std::vector<std::string> boxes_;
};

// The counters as the NVRAM holds them, the cleaned-roller count being the ADF count since the last
// clean (kept in the flatbed counter, which this model has no other use for).
TEST_F(PanelDevice, ShowsTheSimulatedScannersSerialNumberAndCounters) {
    std::map<std::string, std::uint32_t> nvram = SimNvram(daemon_);
    ASSERT_FALSE(nvram.empty());
    EXPECT_EQ(text("m_lblScnrCfgSerNumVal"), sim::defaultModel().nvram.serialNumber);
    const std::pair<const char*, std::uint32_t> counters[] = {
        {"m_lblScnrCfgPadCtVal", nvram["pad"]},
        {"m_lblScnrCfgRollerCtVal", nvram["roller"]},
        {"m_lblScnrCfgCleanedCtVal", nvram["simplex"] + nvram["duplex"] - nvram["flatbed"]},
        {"m_lblScnrCfgScanHistorySimplexVal", nvram["simplex"]},
        {"m_lblScnrCfgScanHistoryDuplexVal", nvram["duplex"]},
        {"m_lblScnrCfgMultifeedCtVal", nvram["multifeed"]},
        {"m_lblScnrCfgJamCtVal", nvram["jam"]},
        {"m_lblScnrCfgScanHistoryFlatbedVal", nvram["flatbed"]},
    };
    for (const auto& [label, value] : counters)
        EXPECT_EQ(text(label), std::to_string(value)) << label;
}

// A reset button clears its counter in the scanner's NVRAM, and the page shows the 0 it reads back.
TEST_F(PanelDevice, AResetButtonClearsTheCounterInTheScanner) {
    struct Case {
        const char* button;
        const char* label;
        const char* counter;  // the NVRAM counter that becomes 0
    };
    const Case cases[] = {
        {"m_btnScnrCfgPadCtReset", "m_lblScnrCfgPadCtVal", "pad"},
        {"m_btnScnrCfgRollerCtReset", "m_lblScnrCfgRollerCtVal", "roller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NE(SimNvram(daemon_)[c.counter], 0u);
        ASSERT_TRUE(click(c.button));
        EXPECT_TRUE(awaitCondition([&] { return SimNvram(daemon_)[c.counter] == 0; }));
        EXPECT_TRUE(awaitCondition([&] {
            QCoreApplication::processEvents();
            return text(c.label) == "0";
        }));
    }
}

// The cleaned-roller reset stores the ADF count as the start of the next count: the page shows 0.
TEST_F(PanelDevice, TheCleanedRollerResetStartsTheCountAtTheAdfCount) {
    std::map<std::string, std::uint32_t> before = SimNvram(daemon_);
    const std::uint32_t adf = before["simplex"] + before["duplex"];
    ASSERT_NE(before["flatbed"], adf);
    ASSERT_TRUE(click("m_btnScnrCfgCleanedCtReset"));
    EXPECT_TRUE(awaitCondition([&] { return SimNvram(daemon_)["flatbed"] == adf; }));
    EXPECT_TRUE(awaitCondition([&] {
        QCoreApplication::processEvents();
        return text("m_lblScnrCfgCleanedCtVal") == "0";
    }));
}

// A new power-off time set on the page lands in the scanner's NVRAM; the sleep time, already shorter,
// stays.
TEST_F(PanelDevice, APowerOffSetReachesTheScannersNvram) {
    std::map<std::string, std::uint32_t> before = SimNvram(daemon_);
    constexpr int kMinutes = 120;
    ASSERT_NE(before["off"], static_cast<std::uint32_t>(kMinutes));
    ASSERT_LT(before["sleep"], static_cast<std::uint32_t>(kMinutes));
    QSpinBox* off = widget<QSpinBox>("m_spnScnrCfgPwrOff");
    ASSERT_NE(off, nullptr);
    ASSERT_TRUE(off->isEnabled());
    off->setValue(kMinutes);
    ASSERT_EQ(off->value(), kMinutes);
    ASSERT_TRUE(click("m_btnScnrCfgOffTimeoutSet"));
    EXPECT_TRUE(awaitCondition([&] { return SimNvram(daemon_)["off"] == kMinutes; }));
    EXPECT_EQ(SimNvram(daemon_)["sleep"], before["sleep"]);
    EXPECT_EQ(off->value(), kMinutes);
}

}  // namespace
}  // namespace kdx::testing
