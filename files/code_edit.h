#pragma once
// The code view of a text file: its EditorDocument's text in a plain-text editor with line numbers,
// a current-line band and syntax colours; read-only while the document says so. Saving goes
// through the document. Colours come from editor_colors() (base/palette.h) whenever it styles
// itself. (Its gutter is a small child drawn by paint_gutter.)
#include "files/editor_document.h"
#include "files/highlighter.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace hd {

class CodeEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CodeEdit(EditorDocument* document, QWidget* parent = nullptr);
    EditorDocument* file() const { return file_; }
    QString path() const { return file_->location(); }
    // Starts a save of the text on show; false when it cannot even start (no file, read-only).
    bool save();
    // Saves, then calls `done` once the text on show is stored (true) or a save failed.
    void save_then(SaveDone done);
    bool uploading() const { return file_->saving(); }
    bool truncated() const { return file_->truncated(); }
    // Puts the caret at the start of a line (from 1; past the end: the last line) and shows it.
    void go_to_line(int line);
    void apply_theme();
    void set_font_px(int px);
    std::pair<int, int> visible_block_range(int margin = 40) const;
    Highlighter* highlighter() const { return highlighter_; }
    int gutter_width() const;
    void paint_gutter(QPaintEvent* event);

  signals:
    void saved(hd::CodeEdit* editor);
    void saveFailed(hd::CodeEdit* editor, const QString& message);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void attach_text();
    void update_gutter_width();
    void mark_current_line();
    void follow_read_only();
    EditorDocument* file_;
    int font_px_ = 13;
    Highlighter* highlighter_ = nullptr;
    QWidget* gutter_;
    QTimer edit_timer_, scroll_timer_;
};

} // namespace hd
