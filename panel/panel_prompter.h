#pragma once
#include <QString>
#include <memory>

class QWidget;

// Every message box the panel shows goes through the installed prompter, so tests answer and record
// them. The default shows QMessageBox. User-interface thread only.
class PanelPrompter {
  public:
    enum class Answer { Ok, Yes, No };

    virtual ~PanelPrompter() = default;
    // "Error Occurred" boxes: one OK button.
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with Yes and No, No by default.
    virtual Answer askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // A notice with one OK button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The installed prompter (the message-box one until another is installed).
PanelPrompter& Prompter();
// Installs `prompter` (null: the message-box one again) and answers the one it replaces.
std::unique_ptr<PanelPrompter> InstallPrompter(std::unique_ptr<PanelPrompter> prompter);
