// The LCD pages through the driver library itself and the simulated scanner served by kdx-simd as another
// process: the pages arrive on the device byte for byte as drawn, and every slot is written as a picture
// into build/test-output/lcd-pages/ for a person to look at.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_page_rules.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/render_lcd.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/base/hresult.h"
#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "sim/lcd_pages.h"
#include "tests/hal/scanner/lcd_frame_render.h"
#include "tests/hal/scanner/sim_daemon_device.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using plat::BYTE;
using Frame = std::vector<BYTE>;

// Paths set for the build: the driver library, whose folder is passed to the installer as --from,
// and the folder that receives the slot pictures.
const std::filesystem::path kDriver = KDXJ_PATH;
const std::filesystem::path kPages = KDX_LCD_PAGES;

// The service's scanner with this account as the console user, as the installer's --locale writes it
// under the installing user's key.
class ConsoleScanner final : public CZRNHALScanner {
  public:
    // Built with no owner, the given device path and the named driver library; the remaining
    // constructor arguments are passed as they stand.
    explicit ConsoleScanner(const std::u16string& path)
        : CZRNHALScanner(nullptr, path, u"KDXJ.dll", u"", true) {}
    // Reports the running account's numeric user id as the console user's SID, so the language and
    // the profiles are read from the HKEY_USERS subkey with that id, which is where the installer
    // and this test write them.
    std::u16string GetConsoleUserSid() override { return plat::toUtf16(std::to_string(::getuid())); }
    // Sets the language id directly, as code 38 does; a nonzero value wins over the console user's
    // locale.
    void SetLcdLanguage(plat::DWORD dwLangId) { m_dwLcdLanguage = dwLangId; }
    // The device's info document, as the pages read it.
    std::u16string Info() {
        // The device handle is copied while the scanner's lock is held, and the control call is
        // made after the lock is released.
        void* device = nullptr;
        {
            plat::MutexLock lock(m_csLock);
            device = m_hDevice;
        }
        plat::Bstr document, result;
        // Asks for the info document with an empty path; if no document comes back, an empty
        // string is returned.
        m_pfnControl(device, ZRNLLD_CMD_GET_INFO, u"", document.out(), nullptr, 0, nullptr, nullptr,
                     result.out());
        return document.get() ? std::u16string(document.get()) : std::u16string();
    }
};

// Reads the whole file as raw bytes; a missing file gives an empty vector, which Slot then splits
// into no frames.
std::vector<BYTE> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One frame of `text` as the pages draw it, with the platform's fonts.
constexpr auto* Render = &RenderLcdFrame;

class LcdPagesDriverTest : public testing::Test {
  protected:
    // LcdState is one instance for the whole process, so the screen id and page mode left by an
    // earlier test are cleared before the scanner is built.
    void SetUp() override {
        LcdState::Instance().SetScreenId(u"");
        LcdState::Instance().SetLcdPageMode(0);
        // An empty failure text means the simulated daemon and its device are up; the scanner is
        // only made after that.
        ASSERT_EQ(device_.failure(), "");
        scanner_ = std::make_unique<ConsoleScanner>(device_.path());
        ASSERT_TRUE(scanner_->OpenScanner());
        plat::LONG status = 0;
        // The scanner stays locked for the whole test and is unlocked in TearDown.
        ASSERT_EQ(scanner_->raw_LockScanner(100, &status, 5000), plat::S_OK);
        std::filesystem::create_directories(kPages);
    }
    void TearDown() override {
        plat::LONG status = 0;
        // SetUp may have stopped before the scanner was made, so unlock only when one exists; the
        // page mode goes back to the counters for the next test.
        if (scanner_) scanner_->raw_UnlockScanner(&status);
        scanner_.reset();
        LcdState::Instance().SetLcdPageMode(0);
    }
    // The frames the device holds for the slot, and the slot written as a picture named `name`.
    std::vector<Frame> Slot(int slot, const std::string& name) {
        // The daemon's lcd command writes the slot's pages to the named file: raw frame bytes to
        // the .bin path here, and a picture to the .png path under kPages.
        const std::filesystem::path bin = prefix_.root() / ("slot" + std::to_string(slot) + ".bin");
        EXPECT_EQ(daemon_.command("lcd " + std::to_string(slot) + " " + bin.string()), "ok");
        EXPECT_EQ(daemon_.command("lcd " + std::to_string(slot) + " " + (kPages / (name + ".png")).string()),
                  "ok");
        const std::vector<BYTE> bytes = ReadBytes(bin);
        // The dump must hold whole frames only; a trailing partial frame would be left out of the
        // split below.
        EXPECT_EQ(bytes.size() % kLcdFrameSize, 0u);
        std::vector<Frame> frames;
        // Splits on kLcdFrameSize: a dump of 2 * kLcdFrameSize bytes gives frames starting at
        // offsets 0 and kLcdFrameSize.
        for (std::size_t at = 0; at + kLcdFrameSize <= bytes.size(); at += kLcdFrameSize) {
            frames.emplace_back(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at + kLcdFrameSize));
            EXPECT_TRUE(sim::decodeLcdFrame(frames.back())) << slot;  // 128 x 64 on the device
        }
        return frames;
    }

    // Members are built in declaration order, so daemon_ refers to the device that was built just
    // before it.
    kdx::testing::TempPrefix prefix_;
    kdx::testing::SimDaemonDevice device_;
    kdx::testing::SimDaemon& daemon_ = device_.daemon();
    std::unique_ptr<ConsoleScanner> scanner_;
};

TEST_F(LcdPagesDriverTest, TwainReadyScreenArrivesOnTheDeviceAsDrawn) {
    // Before anything is drawn, the device has no page in slot 1.
    EXPECT_EQ(daemon_.command("lcd 1 " + (prefix_.root() / "none.bin").string()), "error no page");
    EXPECT_EQ(scanner_->GetLcdLanguage(), 2);  // en_US through the installer
    EXPECT_EQ(scanner_->ShowTwainReadyScreen(), TwainScreenId);
    // The expected frame is drawn in this process with the same renderer and platform fonts, so an
    // equal frame means the device holds exactly what was drawn.
    const Frame twain = Render(LcdTexts(2).TwainReady, 2);
    // The counters come from the same info document the scanner reads, so the expected page uses
    // the device's own numbers.
    const LcdCounters counters = ParseLcdCounters(scanner_->Info());
    // The simulated scanner's clean count is past its maximum: the counters blink in two frames.
    const LcdCounterMaximums maximums = LcdState::Instance().CounterMaximums();
    ASSERT_TRUE(AnyCounterAtMaximum(counters, maximums));
    // The first frame shows every value and the second is drawn with the maximums, so a counter at
    // its maximum is left out; shown in turn, the two frames blink.
    const std::vector<Frame> info = {Render(CountersPageText(2, counters), 2),
                                     Render(CountersPageText(2, counters, &maximums), 2)};
    for (int slot = 1; slot <= 9; ++slot) {
        SCOPED_TRACE(slot);
        const std::vector<Frame> frames = Slot(slot, "twain-en-slot" + std::to_string(slot));
        // Odd slots hold the single TWAIN frame and even slots the two counters frames: slot 3
        // must equal {twain}, slot 4 must equal info.
        EXPECT_EQ(frames, slot % 2 ? std::vector<Frame>{twain} : info);
    }
    // Slot 0 holds no page, and a slot that is not a number is refused with the command's usage
    // text.
    EXPECT_EQ(daemon_.command("lcd 0 x.png"), "error no page");
    EXPECT_EQ(daemon_.command("lcd two x.png"), "error lcd takes <slot> <file>");
}

TEST_F(LcdPagesDriverTest, PagesInTheInstallersLocaleAndInEveryMode) {
    // Installs this instance again with a German locale, which the scanner then reports as
    // language 5.
    ASSERT_EQ(
        kdx::testing::runTool(runKdxInstall, {"--instance", "sim&1", "--from", kDriver.parent_path().string(),
                                              "--locale", "de_DE.UTF-8"})
            .code,
        0);
    EXPECT_EQ(scanner_->GetLcdLanguage(), 5);
    LcdState& state = LcdState::Instance();
    // Mode 1 draws the details page into slot 2 and mode 2 draws the software page into slot 4;
    // only the software page is compared, because its text does not depend on the device's data.
    state.SetLcdPageMode(1);
    scanner_->RenderInfoPage(2);
    state.SetLcdPageMode(2);
    scanner_->RenderInfoPage(4);
    EXPECT_EQ(Slot(4, "software-de")[0],
              Render(SoftwarePageText(5, u"1.0.0.1", u"Nicht\tinstalliert", u"Nicht\tinstalliert"), 5));
    Slot(2, "details-de");
    state.SetLcdPageMode(0);
    // Mode 0 draws the counters page into slot 6.
    scanner_->RenderInfoPage(6);
    Slot(6, "counters-de");

    // A profile page, with the image-processing icon.
    const std::u16string user = plat::toUtf16(std::to_string(::getuid()));
    // The profile keys sit under the console user's HKEY_USERS subkey, named by the numeric user
    // id that ConsoleScanner reports.
    const std::u16string root = user + u"\\Software\\Brantomel\\Zentrova 4.0\\Telqa Orvandel";
    // Creates or opens the key and writes one value; a failed create ends only this lambda, not
    // the test.
    const auto set = [](const std::u16string& path, const char16_t* name, plat::DWORD type, const void* data,
                        plat::DWORD size) {
        plat::HKEY key = nullptr;
        ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_USERS, path.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                        nullptr, &key, nullptr),
                  0);
        plat::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
        plat::RegCloseKey(key);
    };
    const auto text = [&](const std::u16string& path, const char16_t* name, const std::u16string& value) {
        set(path, name, plat::REG_SZ, value.c_str(), static_cast<plat::DWORD>((value.size() + 1) * 2));
    };
    const auto number = [&](const std::u16string& path, const char16_t* name, plat::DWORD value) {
        set(path, name, plat::REG_DWORD, &value, sizeof value);
    };
    // Profile F3 has transfer 0x10008 and a folder link, and it points to the Office scan profile;
    // its page shows (PDF), the folder name, and colour at 200dpi on A4.
    text(root + u"\\EventProfiles\\F3", u"Name", u"Rechnungen");
    number(root + u"\\EventProfiles\\F3", u"Transfer", 0x10008);
    text(root + u"\\EventProfiles\\F3", u"Link", u"folder{Buchhaltung}");
    text(root + u"\\EventProfiles\\F3", u"ScanConfig", u"Office");
    text(root + u"\\ScanProfiles\\Office", u"Name", u"Büro");
    number(root + u"\\ScanProfiles\\Office", u"DataType", 4);
    number(root + u"\\ScanProfiles\\Office", u"Xresolution", 200);
    number(root + u"\\ScanProfiles\\Office", u"PageWidth", 8268);
    number(root + u"\\ScanProfiles\\Office", u"PageHeight", 11693);
    plat::WORD langId = 0;
    // The returned text is the page that was drawn, and langId receives the console user's locale
    // id, 0x0407 for German.
    EXPECT_EQ(scanner_->RenderProfilePages(langId),
              u"\\c\\bRechnungen\\b\\r(PDF)\\r\n\\c\\b Buchhaltung\n Büro\\b\n -Farbe 200dpi\n -A4");
    EXPECT_EQ(langId, 0x0407);
    // Profile F3 is drawn into slot 3.
    Slot(3, "profile-de");

    // Korean and Chinese by code 38.
    for (const auto& [langId38, name] :
         {std::pair{1042u, "ko"}, std::pair{2052u, "zh-cn"}, std::pair{1028u, "zh-tw"}}) {
        // Setting the language directly, as code 38 does, overrides the German locale for these
        // pages.
        scanner_->SetLcdLanguage(langId38);
        // The ready screen also redraws the even slots, so slot 2 holds the counters page in this
        // language.
        scanner_->ShowTwainReadyScreen();
        Slot(1, std::string("twain-") + name);
        Slot(2, std::string("counters-") + name);
        state.SetLcdPageMode(1);
        scanner_->RenderInfoPage(4);
        Slot(4, std::string("details-") + name);
        state.SetLcdPageMode(0);
    }
}

}  // namespace
