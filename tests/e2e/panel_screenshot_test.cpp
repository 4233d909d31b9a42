// The settings panel on the simulated scanner, shown by the stand-in property-sheet host on an X server,
// its pages written as PNGs for a person to look at.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "sim/kdx_model.h"
#include "tests/testing/installed_service.h"
#include "tests/testing/read_file.h"
#include "tests/testing/tool_process.h"

namespace kdx::testing {
namespace {

// The width and height a PNG file's header gives; 0 x 0 for a file that is no PNG.
std::pair<int, int> PngSize(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](std::size_t at) {
        return static_cast<int>(
            static_cast<std::uint8_t>(bytes[at]) << 24 | static_cast<std::uint8_t>(bytes[at + 1]) << 16 |
            static_cast<std::uint8_t>(bytes[at + 2]) << 8 | static_cast<std::uint8_t>(bytes[at + 3]));
    };
    return {word(16), word(20)};
}

class PanelScreenshot : public InstalledServiceFixture {
  protected:
    void SetUp() override {
        InstalledServiceFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startManager());
        // The panel's presets folder stays in the prefix; the X server is the real one of xvfb-run.
        ::setenv("XDG_DATA_HOME", (prefix_.root() / "data-home").c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        // The panel draws nothing with OpenGL. Without Qt's GLX integration the host loads no Mesa driver,
        // which keeps an allocation of its own past the process's end; the pages come out the same.
        ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        // A session's runtime folder, as a desktop login has one; without it Qt warns.
        const std::filesystem::path runtime = prefix_.root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("LC_ALL");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("QT_XCB_GL_INTEGRATION");
        InstalledServiceFixture::TearDown();
    }
};

// What one screenshot run of the host printed: the pictures by name with their sizes checked against the
// files, the device page's labels, the widgets it found cut, and its standard error (Qt's warnings).
struct ShotRun {
    std::vector<std::string> pictures;
    std::map<std::string, std::string> labels;
    std::vector<std::string> cuts;
    std::string errors;
};

ShotRun RunHost(const std::filesystem::path& shots, std::vector<std::string> options) {
    std::filesystem::remove_all(shots);
    std::vector<std::string> words{
        "/usr/bin/xvfb-run", "-a",           "-s",          "-screen 0 1280x1024x24",
        KDX_PANEL_HOST_PATH, "--screenshot", shots.string()};
    words.insert(words.end(), options.begin(), options.end());
    ToolProcess host(words);
    EXPECT_TRUE(host.started());
    const std::string output = host.rest();
    EXPECT_EQ(host.wait(), 0) << output << host.errors();
    ShotRun run;
    run.errors = host.errors();

    // "page <name> <width>x<height> <file>" for each picture, "cut ..." for a widget too small for its
    // content, then "<label>: <text>".
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "page") {
            std::string name, size, file;
            words >> name >> size >> file;
            const auto [width, height] = PngSize(file);
            EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), size);
            EXPECT_GT(width, 100);
            EXPECT_EQ(std::filesystem::path(file), shots / (name + ".png"));
            run.pictures.push_back(name);
        } else if (first == "cut") {
            run.cuts.push_back(line);
        } else {
            for (const std::string label : {"serial number", "firmware", "settings"})
                if (line.starts_with(label + ": ")) run.labels[label] = line.substr(label.size() + 2);
        }
    }
    return run;
}

// Every page of both roads in every language of the panel: the simulated scanner's values, the language's
// texts, nothing cut and no warning from Qt.
TEST_F(PanelScreenshot, TheSheetAndThePluginShowTheSimulatedScannerInEachLanguage) {
    struct Case {
        const char* locale;
        const char* folder;
        const char* settingsTitle;
    };
    const Case kCases[] = {{"en_US.UTF-8", "en", "Settings"},      {"de_DE.UTF-8", "de", "Einstellungen"},
                           {"es_ES.UTF-8", "es", "Configuración"}, {"fr_FR.UTF-8", "fr", "Paramètres"},
                           {"it_IT.UTF-8", "it", "Impostazioni"},  {"ko_KR.UTF-8", "ko", "설정"},
                           {"pt_BR.UTF-8", "pt", "Configurações"}, {"ru_RU.UTF-8", "ru", "Параметры"},
                           {"tr_TR.UTF-8", "tr", "Ayarlar"},       {"zh_CN.UTF-8", "cn", "设置"},
                           {"zh_TW.UTF-8", "tw", "設定"}};
    const sim::Model model = sim::defaultModel();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.locale);
        ::setenv("LC_ALL", c.locale, 1);
        const std::map<std::string, std::string> labels{{"firmware", model.inquiry.revision},
                                                        {"serial number", model.nvram.serialNumber},
                                                        {"settings", c.settingsTitle}};
        const std::filesystem::path shots = std::filesystem::path(SCREENSHOT_DIR) / c.folder;
        {
            SCOPED_TRACE("sheet");
            const ShotRun sheet = RunHost(shots / "sheet", {});
            EXPECT_EQ(sheet.pictures, (std::vector<std::string>{"page-0", "page-1", "page-2"}));
            EXPECT_EQ(sheet.labels, labels);
            EXPECT_EQ(sheet.cuts, std::vector<std::string>{});
            EXPECT_EQ(sheet.errors, "");
        }
        {
            SCOPED_TRACE("plug-in");
            const ShotRun plugin = RunHost(shots / "plugin", {"--plugin"});
            EXPECT_EQ(plugin.pictures, (std::vector<std::string>{"config-panel", "document-panel"}));
            EXPECT_EQ(plugin.labels, labels);
            EXPECT_EQ(plugin.cuts, std::vector<std::string>{});
            EXPECT_EQ(plugin.errors, "");
        }
    }
}

}  // namespace
}  // namespace kdx::testing
