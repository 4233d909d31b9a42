/*
 * Routes the panel's message boxes through one process-wide prompter. A static owner is created on
 * first use with the QMessageBox prompter; Prompter hands it out and InstallPrompter swaps it, so
 * tests can replace it and later restore it.
 */
#include "panel/panel_prompter.h"

#include <QMessageBox>

namespace {

class MessageBoxPrompter final : public PanelPrompter {
  public:
    void critical(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    }
    Answer askYesNo(QWidget* parent, const QString& title, const QString& text) override {
        // Any button other than Yes, or closing the box, answers No.
        return QMessageBox::information(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes
                   ? Answer::Yes
                   : Answer::No;
    }
    void information(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox::warning(parent, title, text);
    }
};

std::unique_ptr<PanelPrompter>& Installed() {
    static std::unique_ptr<PanelPrompter> prompter = std::make_unique<MessageBoxPrompter>();
    return prompter;
}

}  // namespace

PanelPrompter& Prompter() {
    return *Installed();
}

std::unique_ptr<PanelPrompter> InstallPrompter(std::unique_ptr<PanelPrompter> prompter) {
    // A null argument reinstalls the default, so Prompter never dereferences an empty owner.
    if (!prompter) prompter = std::make_unique<MessageBoxPrompter>();
    return std::exchange(Installed(), std::move(prompter));
}
