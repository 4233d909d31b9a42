#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include "panel/panel_prompter.h"
#include "tests/panel/fake_hal.h"
#include "tests/testing/temp_prefix.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kdx::testing {

// Records every message box and answers questions as told.
class RecordingPrompter final : public PanelPrompter {
  public:
    struct Box {
        std::string kind;  // "critical", "question", "information", "warning"
        QString title;
        QString text;
        bool operator==(const Box&) const = default;
        friend void PrintTo(const Box& box, std::ostream* out) {
            *out << box.kind << " \"" << box.title.toStdString() << "\": \"" << box.text.toStdString() << '"';
        }
    };
    std::vector<Box>* boxes;
    Answer answer = Answer::Yes;

    explicit RecordingPrompter(std::vector<Box>* out) : boxes(out) {}
    void critical(QWidget*, const QString& title, const QString& text) override {
        boxes->push_back({"critical", title, text});
    }
    Answer askYesNo(QWidget*, const QString& title, const QString& text) override {
        boxes->push_back({"question", title, text});
        return answer;
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        boxes->push_back({"information", title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        boxes->push_back({"warning", title, text});
    }
};

// A fresh prefix, a recording prompter, and the rights of an administrator unless a test says otherwise.
class PanelTest : public ::testing::Test {
  protected:
    PanelTest();
    ~PanelTest() override;

    // An error box of the module.
    static RecordingPrompter::Box Error(const char* text) { return {"critical", "Error Occurred", text}; }
    // Sets the answer of the next questions.
    void answer(PanelPrompter::Answer a) { prompter_->answer = a; }
    // Writes a device key under the still-image class key; an empty clsid writes none.
    static void writeDeviceKey(const std::u16string& name, const std::u16string& clsid,
                               const std::u16string& friendlyName, const std::u16string& model);
    // The device description of the driver (the capability document).
    static std::u16string deviceDescription();

    TempPrefix prefix_;
    // The user's data folder (XDG_DATA_HOME) while the test runs, so the TWAIN presets stay in the prefix.
    std::filesystem::path dataHome_;
    std::optional<std::string> previousDataHome_;
    std::vector<RecordingPrompter::Box> boxes_;
    RecordingPrompter* prompter_ = nullptr;
};

}  // namespace kdx::testing
