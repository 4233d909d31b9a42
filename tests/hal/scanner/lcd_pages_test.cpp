// The scanner object's LCD pages against a driver stand-in: what it reads from the registry and the
// device, and the exact pages and frames it uploads. The pages are drawn with a font of fixed metrics
// that inks a block per character (taller in bold), so a frame shows the text, its layout and its bold
// markup, and a width can be steered per character.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "hal/scanner/lcd_frame_bitmap.h"
#include "hal/scanner/lcd_page_tables.h"
#include "hal/scanner/lcd_page_text.h"
#include "hal/scanner/lcd_state.h"
#include "hal/scanner/render_lcd.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "lld/contract/command_words.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "support/folders.h"
#include "tests/hal/scanner/fake_driver_exports.h"
#include "tests/testing/capture_logger.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::DriverAnswer;
using kdx::testing::FakeDriverExports;
using kdx::testing::ResultDocument;
using plat::BYTE;
using plat::LONG;
using Frame = std::vector<BYTE>;
using Widths = std::map<char16_t, LONG>;

// Device path handed to the scanner and passed through unchanged.
constexpr char16_t kPath[] = u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// The console user's SID; every HKEY_USERS path below begins with this id.
constexpr char16_t kSid[] = u"1000";
// Returned as the scanner's friendly name; the name of the update event in the refresh test ends
// with it.
constexpr char16_t kFriendlyName[] = u"Telqa Orvandel";
constexpr char16_t kProfiles[] = u"1000\\Software\\Brantomel\\Zentrova 4.0\\Telqa Orvandel\\EventProfiles";
constexpr char16_t kScanProfiles[] = u"1000\\Software\\Brantomel\\Zentrova 4.0\\Telqa Orvandel\\ScanProfiles";
constexpr char16_t kInternational[] = u"1000\\Control Panel\\International";
// Page language numbers the scanner resolves to, as the tests below expect them.
constexpr int kPortuguese = 0, kEnglish = 2, kGerman = 5, kKorean = 8, kSimplifiedChinese = 9,
              kTraditionalChinese = 10;

// A font with fixed metrics: each character is 6 pixels wide by default and a space is 3, unless a
// width is set for that character; its inked block is one pixel narrower than that width.
class BlockFont final : public ILcdFont {
  public:
    explicit BlockFont(Widths widths) : widths_(std::move(widths)) {}
    bool Select(plat::HDC, const plat::LOGFONTW& font) override {
        font_ = font;
        return true;
    }
    // The width is the sum of the character widths and the height is the font height plus 2;
    // "Counters" with C set to 87 measures 87 + 7 * 6 = 129.
    plat::SIZE Extent(plat::HDC, std::u16string_view text) override {
        LONG width = 0;
        for (char16_t c : text)
            width += Width(c);
        return {width, -font_.lfHeight + 2};
    }
    // Inks one block for the first character, 4 pixels below y; a bold block (weight 700 or more)
    // is 4 pixels taller than a regular one, so bold markup shows in the frame. A lone space draws
    // nothing.
    void Draw(plat::HDC dc, LONG x, LONG y, std::u16string_view text) override {
        if (text == u" ") return;
        const LONG height = -font_.lfHeight - (font_.lfWeight >= 700 ? 2 : 6);
        plat::PatBlt(dc, x, y + 4, Width(text[0]) - 1, height, plat::BLACKNESS);
    }
    void Release(plat::HDC) override {}

  private:
    LONG Width(char16_t c) const {
        if (const auto it = widths_.find(c); it != widths_.end()) return it->second;
        return c == u' ' ? 3 : 6;
    }
    Widths widths_;
    plat::LOGFONTW font_{};
};

// Scanner on the fake driver's exports with a fixed console user, a fixed friendly name and
// BlockFont; sid and widths can be changed between calls.
class PageScanner final : public CZRNHALScanner {
  public:
    explicit PageScanner(DriverExports exports)
        : CZRNHALScanner(nullptr, kPath, exports, u"KDXJ.dll", u"", true) {}
    std::u16string GetConsoleUserSid() override { return sid; }
    std::u16string FriendlyName() override { return kFriendlyName; }
    // Each page gets a new font made from a copy of widths, so a width set later applies to the
    // next page drawn.
    std::unique_ptr<ILcdFont> CreateLcdFont(int) override { return std::make_unique<BlockFont>(widths); }
    void SetLcdLanguage(plat::DWORD dwLangId) { m_dwLcdLanguage = dwLangId; }

    std::u16string sid = kSid;
    Widths widths;
};

// One WRITE_LCD call: the slot name it carried and its data split into frames.
struct Upload {
    std::u16string name;
    std::vector<Frame> frames;
};

// Creates the key under root and writes a UTF-16 string with its terminator; a failed create ends
// only this helper.
void SetString(const std::u16string& path, const char16_t* name, std::u16string_view value,
               plat::HKEY root = plat::HKEY_USERS) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr),
              0);
    const std::u16string text(value);
    plat::RegSetValueExW(key, name, 0, plat::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<plat::DWORD>((text.size() + 1) * 2));
    plat::RegCloseKey(key);
}

// Like SetString, but writes a four-byte DWORD and always under HKEY_USERS.
void SetDword(const std::u16string& path, const char16_t* name, plat::DWORD value) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_USERS, path.c_str(), 0, nullptr, 0, plat::KEY_ALL_ACCESS,
                                    nullptr, &key, nullptr),
              0);
    plat::RegSetValueExW(key, name, 0, plat::REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    plat::RegCloseKey(key);
}

// Builds the info document the scanner parses: four counters, then the firmware version and the
// serial number.
std::u16string InfoDocument(int adf, int pad, int roller, int clean) {
    const auto n = [](int v) { return plat::toUtf16(std::to_string(v)); };
    return u"<ZRNScanner><ADFCount>" + n(adf) + u"</ADFCount><PadScanCount>" + n(pad) +
           u"</PadScanCount><RollerScanCount>" + n(roller) + u"</RollerScanCount><ClearRollerScanCount>" +
           n(clean) +
           u"</ClearRollerScanCount><FirmwareVersion><![CDATA[1.07b]]></FirmwareVersion>"
           u"<SerialNumber><![CDATA[kx00a17]]></SerialNumber></ZRNScanner>";
}

class LcdPagesTest : public testing::Test {
  protected:
    // Every scanner in the process shares LcdState, so the screen id, saved indicator and page
    // mode are reset before opening; the calls made while opening are cleared so each test sees
    // only its own.
    LcdPagesTest() {
        LcdState& state = LcdState::Instance();
        state.SetScreenId(u"");
        state.SetSavedIndicator(LcdState::kNoSavedIndicator);
        state.SetLcdPageMode(0);
        scanner_ = std::make_unique<PageScanner>(driver_.exports());
        EXPECT_TRUE(scanner_->OpenScanner());
        driver_.calls.clear();
    }
    // Leaves no screen id behind for the next test.
    ~LcdPagesTest() override { LcdState::Instance().SetScreenId(u""); }

    // Scripts the same successful info answer `times` times, one for each info call the test
    // expects.
    void AnswerInfo(const std::u16string& document, int times = 1) {
        driver_.script(ZRNLLD_CMD_GET_INFO, std::vector<DriverAnswer>(static_cast<std::size_t>(times),
                                                                      {1, ResultDocument(0), document}));
    }
    // Gathers the WRITE_LCD calls in order, checking that each went to the fake's device handle
    // and carries whole frames.
    std::vector<Upload> Uploads() const {
        std::vector<Upload> out;
        for (const kdx::testing::DriverCall& call : driver_.calls) {
            if (call.word != ZRNLLD_CMD_WRITE_LCD) continue;
            EXPECT_EQ(call.device, reinterpret_cast<void*>(FakeDriverExports::kHandle));
            EXPECT_EQ(call.in.size() % kLcdFrameSize, 0u);
            Upload upload{call.text, {}};
            for (std::size_t at = 0; at + kLcdFrameSize <= call.in.size(); at += kLcdFrameSize)
                upload.frames.emplace_back(call.in.begin() + static_cast<long>(at),
                                           call.in.begin() + static_cast<long>(at + kLcdFrameSize));
            out.push_back(std::move(upload));
        }
        return out;
    }
    // The one page uploaded since the calls were last cleared; the calls are cleared for the next.
    Upload OnlyUpload() {
        const std::vector<Upload> uploads = Uploads();
        driver_.calls.clear();
        EXPECT_EQ(uploads.size(), 1u);
        return uploads.empty() ? Upload{} : uploads[0];
    }
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> out;
        for (const Upload& u : Uploads())
            out.push_back(u.name);
        return out;
    }
    // The frame the renderer draws for `text` with the scanner's font, as the pages draw: measured,
    // then drawn with the scroll.
    Frame Render(std::u16string_view text, int language, LONG scroll = 0, bool icon = false) const {
        CRenderLCD renderer(kLcdFrameWidth, kLcdFrameHeight, language,
                            std::make_unique<BlockFont>(scanner_->widths));
        LONG widest = 0;
        renderer.RenderText(text, true, widest, 0);
        renderer.RenderText(text, false, widest, scroll);
        if (icon) renderer.DrawIcon(LcdProcessingIcon(), 96, 53, kLcdIconWidth, kLcdIconHeight);
        Frame frame(kLcdFrameSize);
        EXPECT_TRUE(renderer.GetBitmapFile(frame, kLcdFramePixelSize, 1, false));
        return frame;
    }
    // Writes a profile's Name and, if one is given, its ScanConfig; the tests set any other values
    // themselves.
    void AddProfile(const std::u16string& key, const std::u16string& name, const std::u16string& scan = u"") {
        SetString(std::u16string(kProfiles) + u"\\" + key, u"Name", name);
        if (!scan.empty()) SetString(std::u16string(kProfiles) + u"\\" + key, u"ScanConfig", scan);
    }

    kdx::testing::TempPrefix prefix_;
    kdx::testing::CapturingLogger logger_;
    FakeDriverExports driver_;
    std::unique_ptr<PageScanner> scanner_;
};

TEST_F(LcdPagesTest, LanguageFromCodeThirtyEightThenTheConsoleUsersLocale) {
    struct Case {
        const char* what;
        plat::DWORD code38;
        std::u16string locale;      // empty: not written
        std::u16string localeName;  // empty: not written
        int language;
    };
    // Code 38 wins over the locale. Otherwise Locale is read as hex and its low byte picks the
    // language: 00000816 goes by 0x16 to Portuguese, while 00000C04 has no page language and falls
    // back to English. A Locale of 0 sends the lookup to LocaleName.
    const Case cases[] = {
        {"code 38 wins over the locale", 1031, u"00000409", u"", kGerman},
        {"Locale 0x0409", 0, u"00000409", u"", kEnglish},
        {"zh-HK has no page language", 0, u"00000C04", u"", kEnglish},
        {"pt-PT by its low byte", 0, u"00000816", u"", kPortuguese},
        {"zh_sg", 0, u"0", u"zh_sg", kSimplifiedChinese},
        {"zh-cn", 0, u"0", u"zh-cn", kSimplifiedChinese},
        {"zh-tw", 0, u"0", u"zh-tw", kTraditionalChinese},
        {"ko-KR", 0, u"0", u"ko-KR", kKorean},
        {"Locale 0 and no LocaleName", 0, u"0", u"", kEnglish},
        {"nothing written", 0, u"", u"", kEnglish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty International key.
        plat::RegDeleteTreeW(plat::HKEY_USERS, kInternational);
        if (!c.locale.empty()) SetString(kInternational, u"Locale", c.locale);
        if (!c.localeName.empty()) SetString(kInternational, u"LocaleName", c.localeName);
        scanner_->SetLcdLanguage(c.code38);
        EXPECT_EQ(scanner_->GetLcdLanguage(), c.language);
    }
    // Without a console user nothing is read.
    scanner_->SetLcdLanguage(0);
    SetString(kInternational, u"Locale", u"00000407");
    EXPECT_EQ(scanner_->GetLcdLanguage(), kGerman);
    // With an empty SID nothing is read from the registry, so English applies even though German
    // is written.
    scanner_->sid.clear();
    EXPECT_EQ(scanner_->GetLcdLanguage(), kEnglish);
}

TEST_F(LcdPagesTest, CountersPageFramesFollowTheWidestLine) {
    // The expected counters page for 812, 12, 40 and 3, with a bold title.
    const std::u16string page = u"\\bCounters\\b\nTotal\\r812\\r\nPad\\r12\\r\nRoller\\r40\\r\nClean\\r3\\r";
    // Three answers, one for each RenderInfoPage call below.
    AnswerInfo(InfoDocument(812, 12, 40, 3), 3);
    // Every line fits: one frame.
    EXPECT_TRUE(scanner_->RenderInfoPage(2));
    // The info is read first, and then a single page is written.
    EXPECT_EQ(driver_.words(), (std::vector<plat::DWORD>{ZRNLLD_CMD_GET_INFO, ZRNLLD_CMD_WRITE_LCD}));
    EXPECT_EQ(driver_.calls[0].text, u"");
    const Upload one = OnlyUpload();
    // The upload name is F<slot>N<frames>, here slot 2 with one frame.
    EXPECT_EQ(one.name, u"F2N1");
    EXPECT_EQ(one.frames, std::vector<Frame>{Render(page, kEnglish)});

    // The title 129 pixels wide: two still frames, the scroll by 0 and 10, and the last one again.
    scanner_->widths[u'C'] = 87;
    scanner_->RenderInfoPage(4);
    const Upload five = OnlyUpload();
    EXPECT_EQ(five.name, u"F4N5");
    ASSERT_EQ(five.frames.size(), 5u);
    EXPECT_EQ(five.frames[0], Render(page, kEnglish));
    EXPECT_EQ(five.frames[1], five.frames[0]);
    EXPECT_EQ(five.frames[2], five.frames[0]);
    EXPECT_EQ(five.frames[3], Render(page, kEnglish, 10));
    EXPECT_NE(five.frames[3], five.frames[2]);
    EXPECT_EQ(five.frames[4], five.frames[3]);

    // 200 pixels: twelve frames, scrolled by 0 to 80, the last a copy.
    scanner_->widths[u'C'] = 158;
    // The title is now 158 + 42 = 200 pixels: two still frames, nine frames scrolled from 0 to 80
    // in steps of 10, and a repeat of the last, 2 + 9 + 1 = 12.
    scanner_->RenderInfoPage(6);
    const Upload twelve = OnlyUpload();
    EXPECT_EQ(twelve.name, u"F6N12");
    ASSERT_EQ(twelve.frames.size(), 12u);
    // Frame i, for i from 2 to 10, is scrolled by (i - 2) * 10, so frame 10 is at 80.
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(twelve.frames[static_cast<std::size_t>(i)], Render(page, kEnglish, (i - 2) * 10)) << i;
    EXPECT_EQ(twelve.frames[11], twelve.frames[10]);
}

TEST_F(LcdPagesTest, ACounterAtItsMaximumBlinksInTwoFrames) {
    // Of the four counters, only Pad's value is missing from the second frame, so Pad at 30000 is
    // the one at its maximum.
    AnswerInfo(InfoDocument(30500, 30000, 40, 3));
    scanner_->widths[u'C'] = 87;  // a wide line does not make it scroll
    scanner_->RenderInfoPage(2);
    const std::vector<Upload> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // F2N2: exactly two frames, the blinking pair, even though the title is wider than the frame.
    EXPECT_EQ(uploads[0].name, u"F2N2");
    EXPECT_EQ(uploads[0].frames,
              (std::vector<Frame>{
                  Render(u"\\bCounters\\b\nTotal\\r30500\\r\nPad\\r30000\\r\nRoller\\r40\\r\nClean\\r3\\r",
                         kEnglish),
                  Render(u"\\bCounters\\b\nTotal\\r30500\\r\nPad\nRoller\\r40\\r\nClean\\r3\\r", kEnglish)}));
}

TEST_F(LcdPagesTest, EachPageKindInALatinAKoreanAndAChineseLanguage) {
    // The software page: the driver's package installed, the other two not.
    const std::u16string upgrade =
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\8E3B1F6A2C0D4A57B9E61D3C5F7A"
        u"9042";
    SetString(upgrade, u"A6F1B3E875A40D2C16E9BC3D9F5A7024", u"", plat::HKEY_LOCAL_MACHINE);
    SetString(
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8E3B1F6A-4A57-C2D0-619E-CBD3F9A50742}",
        u"DisplayVersion", u"2.4.10", plat::HKEY_LOCAL_MACHINE);
    struct Case {
        plat::DWORD langId;
        plat::DWORD mode;
        std::u16string page;
    };
    // Each language in each of the three modes: the Korean and Chinese pages carry no bold markup,
    // and the serial number is shown in capitals.
    const Case cases[] = {
        {1033, 0, u"\\bCounters\\b\nTotal\\r7\\r\nPad\\r6\\r\nRoller\\r5\\r\nClean\\r4\\r"},
        {1033, 1, u"\\bScanner details\\b\n\nFirmware:\\r1.07b\\r\nSerial number:\n\\rKX00A17\\r"},
        {1033, 2,
         u"\\bSoftware versions\\b\n\nDriver \\r2.4.10\\r\nPellix \\rNot\tinstalled\\r\nQZ4 "
         u"\\rNot\tinstalled\\r"},
        {1042, 0, u"카운터\n총 수\\r7\\r\n패드\\r6\\r\n롤러\\r5\\r\n청소됨\\r4\\r"},
        {1042, 1, u"스캐너 세부 정보\n\n펌웨어 버전:\\r1.07b\\r\n일련 번호:\n\\rKX00A17\\r"},
        {1042, 2,
         u"소프트웨어 버전\n\n드라이버 \\r2.4.10\\r\nPellix \\r설치되지\t않음\\r\nQZ4 "
         u"\\r설치되지\t않음\\r"},
        {2052, 0, u"计数器\n总数\\r7\\r\n垫\\r6\\r\n滚轮\\r5\\r\n清洗\\r4\\r"},
        {2052, 1, u"扫描仪详情\n\n固件版本:\\r1.07b\\r\n序列号:\n\\rKX00A17\\r"},
        {2052, 2, u"软件版本\n\n驱动程序 \\r2.4.10\\r\nPellix \\r未安装\\r\nQZ4 \\r未安装\\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.langId << " mode " << c.mode);
        driver_.calls.clear();
        AnswerInfo(InfoDocument(7, 6, 5, 4));
        scanner_->SetLcdLanguage(c.langId);
        LcdState::Instance().SetLcdPageMode(c.mode);
        scanner_->RenderInfoPage(8);
        const std::vector<Upload> uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].name, u"F8N1");
        // The expected frame uses the language the scanner resolved from langId.
        EXPECT_EQ(uploads[0].frames, std::vector<Frame>{Render(c.page, scanner_->GetLcdLanguage())});
    }
    // Another mode goes back to the counters; a failed info call shows zeros.
    LcdState::Instance().SetLcdPageMode(7);
    scanner_->SetLcdLanguage(1033);
    driver_.calls.clear();
    driver_.script(ZRNLLD_CMD_GET_INFO, {{0, ResultDocument(5), InfoDocument(7, 6, 5, 4)}});
    scanner_->RenderInfoPage(2);
    EXPECT_EQ(LcdState::Instance().LcdPageMode(), 0u);
    ASSERT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(Uploads()[0].frames,
              std::vector<Frame>{Render(
                  u"\\bCounters\\b\nTotal\\r0\\r\nPad\\r0\\r\nRoller\\r0\\r\nClean\\r0\\r", kEnglish)});
}

TEST_F(LcdPagesTest, TwainReadyScreenOnTheOddSlotsAndTheInfoPageOnTheEvenOnes) {
    for (plat::DWORD langId : {1031u, 2052u}) {
        SCOPED_TRACE(langId);
        scanner_->SetLcdLanguage(langId);
        driver_.calls.clear();
        // The odd slots get the ready screen first and the even slots the info page after; the
        // names show that order.
        EXPECT_EQ(scanner_->ShowTwainReadyScreen(), TwainScreenId);
        EXPECT_EQ(Names(), (std::vector<std::u16string>{u"F1N1", u"F3N1", u"F5N1", u"F7N1", u"F9N1", u"F2N1",
                                                        u"F4N1", u"F6N1", u"F8N1"}));
        const int language = scanner_->GetLcdLanguage();
        const Frame twain = Render(LcdTexts(language).TwainReady, language);
        const std::vector<Upload> uploads = Uploads();
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(uploads[i].frames, std::vector<Frame>{twain}) << i;
        // Slot 2 holds the counters page, not the ready screen.
        EXPECT_NE(uploads[5].frames[0], twain);
    }
    // The Chinese ready text has no bold markup, while the English one has.
    EXPECT_EQ(LcdTexts(kSimplifiedChinese).TwainReady, u"\\cTWAIN\\c\n\n可以扫描了");
    EXPECT_EQ(LcdTexts(kEnglish).TwainReady, u"\\c\\bTWAIN\\c\n\n\\bReady to scan");
}

TEST_F(LcdPagesTest, ProfilePagesShowTheProfileAndItsScanProfile) {
    const std::u16string f1 = std::u16string(kProfiles) + u"\\F1";
    // The backslash in the name is doubled in the page markup; transfer 0xF10008 shows (PDF), and
    // the mail link shows its last braced part, Outbox.
    AddProfile(u"F1", u"Mail \\ PDF", u"Office");
    SetDword(f1, u"Transfer", 0xF10008);
    SetString(f1, u"Link", u"mail{x}{Outbox}");
    const std::u16string office = std::u16string(kScanProfiles) + u"\\Office";
    // Office has DataType 2, shown as Gray, 200dpi, and 8268 by 11693, shown as A4.
    SetString(office, u"Name", u"Office");
    SetDword(office, u"DataType", 2);
    SetDword(office, u"Xresolution", 200);
    SetDword(office, u"PageWidth", 8268);
    SetDword(office, u"PageHeight", 11693);
    AddProfile(u"F2", u"Plain");  // no link, no scan profile
    SetString(kInternational, u"Locale", u"00000409");

    plat::WORD langId = 0;
    // With no link, no transfer and no scan profile the page shows BMP, Unknown, Ready,
    // Black&White at 300dpi and Custom.
    const std::u16string plain =
        u"\\c\\bPlain\\b\\r(BMP)\\r\n\\c\\b Unknown\n Ready\\b\n -Black&White 300dpi\n -Custom";
    // The text of the last page drawn is returned, and langId is set to the locale, 0x0409.
    EXPECT_EQ(scanner_->RenderProfilePages(langId), plain);
    EXPECT_EQ(langId, 0x0409);
    std::vector<Upload> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].name, u"F1N1");
    EXPECT_EQ(
        uploads[0].frames,
        std::vector<Frame>{Render(
            u"\\c\\bMail \\\\ PDF\\b\\r(PDF)\\r\n\\c\\b Outbox\n Office\\b\n -Gray 200dpi\n -A4", kEnglish)});
    EXPECT_EQ(uploads[1].name, u"F2N1");
    EXPECT_EQ(uploads[1].frames, std::vector<Frame>{Render(plain, kEnglish)});
    // Profile pages are drawn without asking the device for its info.
    EXPECT_TRUE(std::none_of(driver_.calls.begin(), driver_.calls.end(),
                             [](const auto& c) { return c.word == ZRNLLD_CMD_GET_INFO; }));

    // A line of 130 pixels: five frames, two still, then scrolled by 0, 10 and 20.
    scanner_->widths[u'P'] = 41;  // "Plain" and "(BMP)" on one line of 130 pixels
    driver_.calls.clear();
    scanner_->RenderProfilePages(langId);
    uploads = Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // Only F2's upload is checked: five frames for its 130 pixel line.
    EXPECT_EQ(uploads[1].name, u"F2N5");
    EXPECT_EQ(uploads[1].frames, (std::vector<Frame>{Render(plain, kEnglish), Render(plain, kEnglish),
                                                     Render(plain, kEnglish, 0), Render(plain, kEnglish, 10),
                                                     Render(plain, kEnglish, 20)}));
}

TEST_F(LcdPagesTest, TheImageProcessingSettingsShowTheIconAndDecideColourAndSize) {
    // The Auto scan profile has DataType 4 and an image-processing config that asks for automatic
    // colour and crop.
    AddProfile(u"F3", u"Clean up", u"Auto");
    const std::u16string automatic = std::u16string(kScanProfiles) + u"\\Auto";
    SetString(automatic, u"Name", u"Auto");
    SetDword(automatic, u"DataType", 4);
    SetString(automatic, u"PellixConfig", u"Deskew=1\nAutoColorDetect=1\nAutoCrop=1");
    SetString(kInternational, u"Locale", u"00000407");
    const std::u16string page =
        u"\\c\\bClean up\\b\\r(BMP)\\r\n\\c\\b Unknown\n Auto\\b\n -Auto. Farbe 300dpi\n -Auto-Größe";
    const std::u16string withoutProduct =
        u"\\c\\bClean up\\b\\r(BMP)\\r\n\\c\\b Unknown\n Auto\\b\n -Farbe 300dpi\n -Angepasste Größe";
    plat::WORD langId = 0;
    // Without the product's module the settings are not its.
    EXPECT_EQ(scanner_->RenderProfilePages(langId), withoutProduct);
    EXPECT_EQ(Uploads()[0].frames, std::vector<Frame>{Render(withoutProduct, kGerman)});

    std::u16string folder;
    // Creates the module file in the common files maker folder; once it exists, the page shows
    // automatic colour and size and gets the icon.
    ASSERT_TRUE(CommonFilesX86MakerPath(folder));
    const auto module = plat::nativePath(folder + u"Pellix.dll");
    ASSERT_TRUE(module);
    std::filesystem::create_directories(module->parent_path());
    std::ofstream(*module) << "module";
    driver_.calls.clear();
    EXPECT_EQ(scanner_->RenderProfilePages(langId), page);
    EXPECT_EQ(Uploads()[0].frames, std::vector<Frame>{Render(page, kGerman, 0, true)});
    // The icon must change the frame, so the equality above proves it was drawn.
    EXPECT_NE(Render(page, kGerman, 0, true), Render(page, kGerman));
}

TEST_F(LcdPagesTest, AHongKongUserGetsEnglishProfilePagesWithoutBold) {
    AddProfile(u"F1", u"Scan");
    // Locale 0C04 gives the profile pages English text with no bold markup and sets langId to
    // 3076; the Korean LocaleName has no effect on them.
    SetString(kInternational, u"Locale", u"00000C04");
    SetString(kInternational, u"LocaleName", u"ko-KR");  // not read for the profile pages
    plat::WORD langId = 0;
    const std::u16string page = u"\\cScan\\r(BMP)\\r\n\\c Unknown\n Ready\n -Black&White 300dpi\n -Custom";
    EXPECT_EQ(scanner_->RenderProfilePages(langId), page);
    EXPECT_EQ(langId, 3076);
    EXPECT_EQ(Uploads()[0].frames, std::vector<Frame>{Render(page, kEnglish)});
}

TEST_F(LcdPagesTest, EightProfilesAreExaminedAndSlotNineGetsTheInfoPage) {
    SetString(kInternational, u"Locale", u"00000409");
    AnswerInfo(InfoDocument(1, 2, 3, 4));
    // Nine profiles, F1 to F9, but only eight keys are examined: slot 9 gets the info page with
    // the scripted counters, and P8's page is the text returned.
    for (int n = 1; n <= 9; ++n)
        AddProfile(u"F" + plat::toUtf16(std::to_string(n)), u"P" + plat::toUtf16(std::to_string(n)));
    plat::WORD langId = 0;
    EXPECT_EQ(scanner_->RenderProfilePages(langId),
              u"\\c\\bP8\\b\\r(BMP)\\r\n\\c\\b Unknown\n Ready\\b\n -Black&White 300dpi\n -Custom");
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"F1N1", u"F2N1", u"F3N1", u"F4N1", u"F5N1", u"F6N1",
                                                    u"F7N1", u"F8N1", u"F9N1"}));
    EXPECT_EQ(Uploads()[8].frames,
              std::vector<Frame>{Render(
                  u"\\bCounters\\b\nTotal\\r1\\r\nPad\\r2\\r\nRoller\\r3\\r\nClean\\r4\\r", kEnglish)});

    // Keys that name no slot, and a profile without a name, are skipped and still count.
    plat::RegDeleteTreeW(plat::HKEY_USERS, kProfiles);
    // Turns on informational logging so the skip messages are captured.
    logger_.setLevel(u"CZRNHALScannerBase Interface", LOG_INFORMATION);
    AddProfile(u"A", u"first");
    AddProfile(u"F1", u"one");
    SetString(std::u16string(kProfiles) + u"\\F2", u"Link", u"{x}");
    for (std::u16string key : {u"F3", u"F4", u"F5", u"F6"})
        AddProfile(key, key);
    AddProfile(u"Z", u"last");
    AddProfile(u"ZZ", u"not examined");
    driver_.calls.clear();
    logger_.clear();
    scanner_->RenderProfilePages(langId);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"F1N1", u"F3N1", u"F4N1", u"F5N1", u"F6N1", u"F9N1"}));
    EXPECT_EQ(logger_.texts(), (std::vector<std::u16string>{
                                   u"RenderProfilePages - profile key A names no function slot, skipped",
                                   u"RenderProfilePages - profile key Z names no function slot, skipped"}));

    // Seven profiles: no information page.
    plat::RegDeleteTreeW(plat::HKEY_USERS, (std::u16string(kProfiles) + u"\\Z").c_str());
    plat::RegDeleteTreeW(plat::HKEY_USERS, (std::u16string(kProfiles) + u"\\ZZ").c_str());
    driver_.calls.clear();
    scanner_->RenderProfilePages(langId);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"F1N1", u"F3N1", u"F4N1", u"F5N1", u"F6N1"}));
}

TEST_F(LcdPagesTest, NoConsoleUserOrNoProfilesDrawsNothing) {
    // langId starts at 7 to show that it is overwritten, with 0 when there is no console user.
    plat::WORD langId = 7;
    scanner_->sid.clear();
    AddProfile(u"F1", u"one");
    EXPECT_EQ(scanner_->RenderProfilePages(langId), u"");
    EXPECT_EQ(langId, 0);
    scanner_->sid = kSid;
    // With a console user but no profiles, langId still receives the locale, 0x0412, and nothing
    // at all is sent to the driver.
    plat::RegDeleteTreeW(plat::HKEY_USERS, kProfiles);
    SetString(kInternational, u"Locale", u"00000412");
    EXPECT_EQ(scanner_->RenderProfilePages(langId), u"");
    EXPECT_EQ(langId, 0x0412);
    EXPECT_TRUE(driver_.calls.empty());
}

TEST_F(LcdPagesTest, RefreshRedrawsWhenForcedByTheUpdateEventAndGivesTheIndicatorBack) {
    LcdState& state = LcdState::Instance();
    bool force = false;
    // The screen id is empty at first: the TWAIN screen is drawn and stored.
    state.SetSavedIndicator(5);
    scanner_->RefreshProfilePages(force);
    ASSERT_FALSE(driver_.calls.empty());
    EXPECT_EQ(driver_.calls[0].word, ZRNLLD_CMD_SET_INDICATOR);
    EXPECT_EQ(driver_.calls[0].text, u"/Scanner/Indicators/List/Item[@ID=\"Segment1\"]");
    EXPECT_EQ(driver_.calls[0].in, (std::vector<BYTE>{5, 0, 0, 0}));
    EXPECT_EQ(state.SavedIndicator(), LcdState::kNoSavedIndicator);
    // All nine slots get the ready screen or the info page, and the ready screen becomes the
    // stored screen id.
    EXPECT_EQ(Names().size(), 9u);
    EXPECT_EQ(state.ScreenId(), TwainScreenId);

    // Shown, not forced: nothing.
    driver_.calls.clear();
    scanner_->RefreshProfilePages(force);
    EXPECT_TRUE(driver_.calls.empty());

    // The scan-and-send application says its profiles changed.
    AddProfile(u"F4", u"New");
    // The event is created already signalled and auto-reset, under a name ending in the friendly
    // name; the refresh takes it, redraws only the profile pages (here F4), and stores that page's
    // text as the screen id.
    const plat::UniqueHandle update(
        plat::CreateEventW(nullptr, FALSE, TRUE, u"Global\\LCDProfilesUpdate Telqa Orvandel"));
    ASSERT_TRUE(update);
    scanner_->RefreshProfilePages(force);
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"F4N1"});
    EXPECT_EQ(state.ScreenId(),
              u"\\c\\bNew\\b\\r(BMP)\\r\n\\c\\b Unknown\n Ready\\b\n -Black&White 300dpi\n -Custom");
    // The event leaves the force flag false.
    EXPECT_FALSE(force);
    // The auto-reset event was taken; a set force flag redraws and is cleared.
    driver_.calls.clear();
    scanner_->RefreshProfilePages(force);
    EXPECT_TRUE(driver_.calls.empty());
    // A set force flag redraws the pages and is cleared on return.
    force = true;
    scanner_->RefreshProfilePages(force);
    EXPECT_EQ(Names(), std::vector<std::u16string>{u"F4N1"});
    EXPECT_FALSE(force);
}

TEST_F(LcdPagesTest, InstalledVersionReadsTheUninstallKeyOfTheUnpackedProductCode) {
    const std::u16string codes = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes\\";
    const std::u16string uninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // The value under the upgrade code is named by 32 hex digits, and the DisplayVersion from the
    // matching Uninstall key is returned.
    SetString(codes + u"11112222333344445555666677778888", u"A6F1B3E875A40D2C16E9BC3D9F5A7024", u"",
              plat::HKEY_LOCAL_MACHINE);
    SetString(uninstall + u"{8E3B1F6A-4A57-C2D0-619E-CBD3F9A50742}", u"DisplayVersion", u"2.4.10",
              plat::HKEY_LOCAL_MACHINE);
    EXPECT_EQ(scanner_->InstalledVersion(u"11112222333344445555666677778888", kEnglish), u"2.4.10");
    // An upgrade code with no key gives the not-installed text in the page language, here German.
    EXPECT_EQ(scanner_->InstalledVersion(u"99992222333344445555666677778888", kGerman),
              u"Nicht\tinstalliert");
    struct Case {
        const char* what;
        std::u16string valueName;
        std::u16string version;
        std::u16string answer;
    };
    // The value name must be exactly 32 hexadecimal digits; a version of up to 32 characters is
    // returned as it is, and a longer one reads as not installed.
    const Case cases[] = {
        {"31 digits", u"A6F1B3E875A40D2C16E9BC3D9F5A702", u"1", u"Not\tinstalled"},
        {"33 digits", u"A6F1B3E875A40D2C16E9BC3D9F5A70245", u"1", u"Not\tinstalled"},
        {"not hexadecimal", u"A6F1B3E875A40D2C16E9BC3D9F5A702X", u"1", u"Not\tinstalled"},
        {"a version of 32 characters", u"A6F1B3E875A40D2C16E9BC3D9F5A7024", std::u16string(32, u'9'),
         std::u16string(32, u'9')},
        {"a version of 33 characters", u"A6F1B3E875A40D2C16E9BC3D9F5A7024", std::u16string(33, u'9'),
         u"Not\tinstalled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The AAAA key is rebuilt for each case, so only that case's value name exists.
        plat::RegDeleteTreeW(plat::HKEY_LOCAL_MACHINE, (codes + u"AAAA").c_str());
        SetString(codes + u"AAAA", c.valueName.c_str(), u"", plat::HKEY_LOCAL_MACHINE);
        SetString(uninstall + u"{8E3B1F6A-4A57-C2D0-619E-CBD3F9A50742}", u"DisplayVersion", c.version,
                  plat::HKEY_LOCAL_MACHINE);
        EXPECT_EQ(scanner_->InstalledVersion(u"AAAA", kEnglish), c.answer);
    }
}

}  // namespace
