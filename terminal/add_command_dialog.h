#pragma once
// The one dialog that saves a command for a group's menu: the command itself and the short name
// the menu shows for it, side by side, so adding a command is one step. The name follows the
// command (cut short as the menu would) until the user types a name of their own.
#include "base/json_io.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace hd {

class AddCommandDialog : public QDialog {
    Q_OBJECT
  public:
    // `saved`: the group's list as it stands, so a command already in it is refused at once.
    explicit AddCommandDialog(const Json& saved, QWidget* parent = nullptr);

    QString command() const; // trimmed
    QString name() const;    // trimmed
    // Fills both fields as if typed (an empty name leaves it following the command).
    void set_values(const QString& command, const QString& name = {});

  private:
    void command_edited();
    void refresh();

    Json saved_;
    QLineEdit* command_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* note_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool name_own_ = false; // the user typed a name: it no longer follows the command
};

} // namespace hd
