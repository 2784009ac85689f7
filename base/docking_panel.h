#pragma once
// The base of every docked panel kind: a title strip (icon, title, the kind's own buttons, close)
// over the kind's content. Dragging the strip moves the panel within its group.
#include "base/json_io.h"

#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QStringList>
#include <functional>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace hd {

class DockArea;

class DockPanel : public QFrame {
    Q_OBJECT
  public:
    static constexpr const char* KIND = "panel";

    DockPanel(const QString& title, const QString& accent, QWidget* parent = nullptr);

    // The kind written as "kind" in the layout; every kind returns its own KIND.
    virtual QString kind() const { return QString::fromLatin1(KIND); }

    void set_content(QWidget* widget);
    void set_title(const QString& text);
    // The title as last set, without what a kind adds to the visible text.
    QString base_title() const { return base_title_; }
    void set_active(bool flag);
    bool is_active() const { return active_; }
    // Every kind overrides it and calls the base first.
    virtual void restyle();
    virtual Json serialize() const;
    // Releases what the panel runs; the workspace calls it before deleting the panel.
    virtual void shutdown() {}
    // Unsaved work that closing the panel would lose, one short name per item (a file's name).
    // The workspace asks before the panel, its group, its project or the window closes
    // (may_close_panels, unsaved_changes.h). None by default.
    virtual QStringList unsaved_items() const { return {}; }
    // Stores that work: `done(true, {})` once all of it is saved, `done(false, reason)` when a
    // save failed (what failed stays unsaved). Called once: at once, or later (an upload).
    virtual void save_unsaved(std::function<void(bool ok, const QString& reason)> done) { done(true, {}); }
    // Gives the keyboard to what the user types into: the content by default.
    virtual void focus_content();
    // The group strip that holds the panel, if any.
    DockArea* dock_area() const;
    // The strip's row; a kind inserts its buttons and readouts just before the close button.
    QHBoxLayout* strip_row() const { return strip_row_; }
    // Puts a kind's button or readout into the strip, just before the close button.
    void add_to_strip(QWidget* widget);
    QWidget* content() const { return content_; }
    bool is_dragging() const { return dragging_; }

  signals:
    void closeRequested(hd::DockPanel* panel);
    void activated(hd::DockPanel* panel);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The strip's parts, for a kind that shows its own icon, tooltip or buttons there. Tests find
    // them by object name: "strip", "panelIcon", "panelTitle", "panelClose".
    QFrame* strip() const { return strip_; }
    const QString& accent() const { return accent_; } // the project's colour
    QLabel* icon_label() const { return icon_; }      // 12 px pixmap slot at the strip's left
    QLabel* title_label() const { return title_; }

  private:
    bool strip_event(QEvent* event);

    QString accent_; // the project's colour
    QFrame* strip_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* close_btn_ = nullptr;

    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* strip_row_ = nullptr;
    QWidget* content_ = nullptr;
    QString base_title_;
    bool active_ = false;
    bool dragging_ = false;
    QPoint press_global_;
};

} // namespace hd
