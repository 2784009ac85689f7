#pragma once
// Asks for a new device password twice (hidden), for the first time Remote is switched on: without
// one no phone may use this computer. Accepted only when both entries match and are not empty.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hd::remote {

class DevicePasswordPrompt : public QDialog {
    Q_OBJECT
  public:
    explicit DevicePasswordPrompt(QWidget* parent = nullptr);
    QString password() const;

  private:
    void check();

    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* set_ = nullptr;
};

} // namespace hd::remote
