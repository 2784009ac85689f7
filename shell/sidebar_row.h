#pragma once
// One row of the project list: colour chip, name over the meta line, bell mark, working mark
// and a close button that shows while the pointer is over the row.
#include "base/elided_label.h"
#include "shell/sidebar_text.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace hd {

struct Project;

// The pulsing dot a project's chats turn on while they answer.
class WorkingIndicator : public QWidget {
    Q_OBJECT
  public:
    explicit WorkingIndicator(const QString& color, QWidget* parent = nullptr);
    void start();
    void stop();
    bool running() const { return timer_.isActive(); }
    const Pulse& pulse() const { return pulse_; }
    // One timer tick (public so the pulse can be stepped without waiting).
    void tick();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    Pulse pulse_;
    QTimer timer_;
};

class SidebarRow : public QWidget {
    Q_OBJECT
  public:
    SidebarRow(const Project& project, QWidget* parent = nullptr);

    QString project_id() const { return id_; }
    void set_meta(const MetaLine& line);
    bool missing() const { return missing_; }
    void set_bell(bool on);
    bool bell() const { return bell_; }
    void set_working(bool on);
    void restyle();

    QLabel* chip = nullptr;
    ElidedLabel* name = nullptr; // a long name ends in “…”, whole in its tooltip
    QLabel* meta = nullptr;
    QLabel* bell_mark = nullptr;
    WorkingIndicator* working = nullptr;
    QToolButton* close_btn = nullptr;

  signals:
    void closeRequested(const QString& id);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void style_meta();

    QString id_;
    QString color_;
    bool missing_ = false;
    bool bell_ = false;
};

} // namespace hd
