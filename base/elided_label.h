#pragma once
// A one-line label that fits any width: text too long for it ends in "…" and the whole text
// shows as its tooltip. The text is always plain, never markup.
#include <QLabel>

namespace hd {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    // How many characters at the end of the text stay whole while they fit (an address after a
    // description): what comes before them is cut short instead.
    void set_kept_end(int characters);
    // A tooltip of its own (plain text), shown under the whole text when that is cut short.
    void set_own_tooltip(const QString& tip);
    QString full_text() const { return full_; }
    // True while the shown text is shorter than the whole.
    bool is_elided() const { return text() != full_; }
    // The width the label keeps whole before a layout may cut it (0, the default: none): it asks
    // a layout for its text up to that width, and grows to the whole text where the layout has
    // room to spare (give it a stretch). Both follow the font, so a style applied later counts.
    void set_keep_width(int width);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refit();
    void fit_keep();
    int whole_width() const; // the whole text with the margins

    QString full_;
    QString own_tooltip_;
    int keep_ = 0;
    int kept_end_ = 0;
};

} // namespace hd
