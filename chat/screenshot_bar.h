#pragma once
// The snapshot bar a chat's camera button opens: a small frameless window above ordinary windows,
// anywhere on the desktop. Start runs the region picker; each released rectangle becomes a
// thumbnail here (a wrong one can be taken out again), and Done hands the whole set to the
// chat's message box in one go. Nothing reaches the message before Done.
#include "chat/attachments.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace hd {

class RegionCapture;

// One shot of the set, with the "✕" (named shotThumbDrop) that takes it back out.
class ShotThumb : public QFrame {
    Q_OBJECT
  public:
    ShotThumb(const Attachment& item, quint64 id, int number, QWidget* parent = nullptr);
    quint64 id() const { return id_; }
    int number() const { return number_; } // as the bar counts its shots, from 1

  signals:
    void dropped(quint64 id);

  private:
    quint64 id_;
    int number_;
    QLabel* picture_ = nullptr;
    QToolButton* drop_ = nullptr;
};

// Its parts are named shotIcon, shotStart, shotNote, shotStrip (the thumbnails), shotDone and
// shotClose.

class ShotBar : public QFrame {
    Q_OBJECT
  public:
    ShotBar(const QString& accent, QWidget* owner);
    ~ShotBar() override;

    void open_bar();
    void finish();  // Done: hand the set over and put the bar away
    void dismiss(); // ✕: put the bar away and throw the set away
    void stow();    // the owner is hidden: put the bar and any run away, keeping the set
    void reset();
    void restyle(const QString& accent = {});

    RegionCapture* capture() const { return capture_; }
    QList<Attachment> set() const;
    QString problem() const { return problem_; }
    bool blocked() const { return blocked_; }
    bool arming() const { return arm_timer_.isActive(); }
    QList<ShotThumb*> thumbs() const;

  signals:
    void shots(const QList<hd::Attachment>& items);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void press_start();
    void arm_done();
    void end_run();
    void park();
    void fit();
    void rebuild_thumbs();
    void update_texts();
    void drop_shot(quint64 id);
    void show_bar();

    QLabel* icon_ = nullptr;
    QPushButton* start_btn_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* strip_ = nullptr;
    QPushButton* done_btn_ = nullptr;
    QToolButton* close_btn_ = nullptr;
    QString accent_;
    QPointer<QWidget> owner_;
    bool placed_ = false;
    RegionCapture* capture_ = nullptr;
    QList<std::pair<quint64, Attachment>> set_;
    quint64 next_id_ = 1;
    QString problem_;
    QString detail_;
    bool blocked_ = false;
    bool closing_ = false;
    QTimer arm_timer_;
    QHBoxLayout* strip_row_ = nullptr;
    std::optional<QPoint> drag_from_; // the press point inside the bar while it is dragged
};

} // namespace hd
