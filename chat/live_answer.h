#pragma once
// The answer the agent is writing, drawn as it streams in, under the feed: it grows with every
// piece, keeps its end in view, and goes away when the finished answer joins the feed. Only the
// tail of a long answer is drawn here (the feed draws it whole once it is done), so each piece
// costs the same however long the answer gets.
#include <QString>
#include <QTextBrowser>
#include <QTimer>

namespace hd {

class LiveAnswer : public QTextBrowser {
    Q_OBJECT
  public:
    static constexpr int TAIL_CHARS = 6000;  // at most this much of the answer is drawn
    static constexpr int DRAW_DELAY_MS = 40; // pieces arriving closer together are drawn together

    explicit LiveAnswer(QWidget* parent = nullptr);

    // The colour of links; drawn from the next piece or restyle on.
    void set_accent(const QString& accent) { accent_ = accent; }
    // The answer so far; "" hides the widget.
    void set_text(const QString& text);
    QString text() const { return text_; }
    // The part that is drawn: the text, or its tail from a paragraph or line start, after "…".
    static QString tail_of(const QString& text);
    // Draws what is pending now (tests; otherwise the timer does it).
    void flush();
    void restyle();

    QSize sizeHint() const override;

  private:
    void fit();

    QString accent_;
    QString text_;
    QTimer draw_timer_;
    int max_height_ = 0;
};

} // namespace hd
