#pragma once
// The chat's message box: grows with its text (the view clamps it), sends on Return, and turns
// pasted or dropped files and images into attachments instead of text.
#include <QPlainTextEdit>

class QCompleter;
class QMimeData;

namespace hd {

class ChatInput : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ChatInput(QWidget* parent = nullptr);

    // The height at which none of the text is scrolled out of sight.
    int natural_height() const;

    // The view's command completer, while it has one: Return and Tab go to its popup.
    void set_completer(QCompleter* completer) { completer_ = completer; }

  signals:
    void submit();
    void rewrapped();
    void attached(const QMimeData* mime);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QCompleter* completer_ = nullptr;
};

} // namespace hd
