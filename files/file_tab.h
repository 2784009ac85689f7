#pragma once
// One tab of the editor: the EditorDocument it owns and what shows it (a note while the file loads
// or after its load failed, with Try again; then the code view, the image or the notice) under a
// banner that says when the file changed on disk (Reload, Keep mine, Compare) or why it is
// read-only (Edit anyway, where that is only a precaution).
#include "files/editor_document.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace hd {

class CodeEdit;

class FileTab : public QWidget {
    Q_OBJECT
  public:
    explicit FileTab(EditorDocument* document, QWidget* parent = nullptr);
    EditorDocument* file() const { return file_; }
    QString path() const { return file_->location(); }
    // What shows the content: the CodeEdit, ImageView or BinaryView; the note while there is none.
    QWidget* view() const;
    CodeEdit* code() const { return code_; }
    // Puts the caret on a line of the text, now or once it is there.
    void go_to_line(int line);
    QString banner_text() const;
    QString status_text() const;
    void restyle();
    void set_font_px(int px);
    // Shows the disk's version beside the text on show, in a window of its own.
    void compare();

  signals:
    void viewChanged(hd::FileTab* tab);

  private:
    void show_content();
    void show_failure(const QString& message);
    void update_banner();
    EditorDocument* file_;
    QWidget* content_ = nullptr;
    CodeEdit* code_ = nullptr;
    int pending_line_ = 0;
    int font_px_ = 13;
    QWidget* banner_;
    QLabel* banner_text_;
    QPushButton *reload_, *keep_, *compare_, *edit_;
    QStackedWidget* body_;
    QWidget* status_page_;
    QLabel* status_;
    QPushButton* retry_;
};

} // namespace hd
