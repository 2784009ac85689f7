#pragma once
// The wrapping prompt editor of a task card (and, boxed, of the front door): Tab types a tab,
// Command+Return asks to run instead of typing, and it can be locked while a run is under way.
#include <QPlainTextEdit>

namespace hd {

inline constexpr int PROMPT_PX = 12;
inline constexpr int PROMPT_MIN_PX = 9;

class PromptEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    PromptEdit(const QString& text = {}, int font_px = PROMPT_PX, QWidget* parent = nullptr,
               bool boxed = false);

    void set_locked(bool on);
    bool locked() const { return locked_; }
    void set_font_px(int px);
    void restyle();

  signals:
    void runRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool boxed_ = false;
    bool locked_ = false;
    int px_ = PROMPT_PX;
};

} // namespace hd
