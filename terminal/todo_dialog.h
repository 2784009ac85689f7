#pragma once
// The modal dialog that writes a new card or edits one: a title and optional details.
#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;

namespace hd {

class TodoDialog : public QDialog {
    Q_OBJECT
  public:
    // Empty title and body write a new card ("New todo"); `editing` makes it "Edit todo".
    TodoDialog(QWidget* parent, bool editing, const QString& title = {}, const QString& body = {});

    // Both trimmed at the ends.
    QString title() const;
    QString body() const;

    QLineEdit* title_field() const { return title_; }
    QPlainTextEdit* body_field() const { return body_; }
    QDialogButtonBox* buttons() const { return buttons_; }

  private:
    void update_ok();

    QLineEdit* title_;
    QPlainTextEdit* body_;
    QDialogButtonBox* buttons_;
};

} // namespace hd
