#pragma once
#include <QComboBox>

// The preset combo box of the driver form: its popup opens right below the box instead of over it.
class CCmbBox : public QComboBox {
  public:
    explicit CCmbBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    void showPopup() override;
};
