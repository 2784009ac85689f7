/*
 * Runs the snapshot bar, which collects shots in set_ until the user hands them over or throws
 * them away. press_start hides the bar and starts a short timer, arm_done then starts the
 * RegionCapture, and its signals add shots, record a problem or bring the bar back. After the set
 * changes, rebuild_thumbs, update_texts and fit run in that order, since the bar's width depends
 * on the thumbnails and words. The ways out, finish, dismiss and stow, go through end_run first,
 * so no run outlives the bar's closing.
 */
#include "chat/screenshot_bar.h"

#include "base/line_icons.h"
#include "base/palette.h"
#include "chat/screenshot.h"
#include "chat/screenshot_geometry.h"
#include "chat/screenshot_region.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

namespace hd {

using namespace shot;

// ---- a thumbnail -----------------------------------------------------------------------------

ShotThumb::ShotThumb(const Attachment& item, quint64 id, int number, QWidget* parent)
    : QFrame(parent), id_(id), number_(number) {
    setObjectName(QStringLiteral("shotThumb"));
    setFixedSize(THUMB, THUMB);
    setToolTip(QStringLiteral("Snapshot %1\n").arg(number) + item.detail());
    picture_ = new QLabel(this);
    // The picture sits inside the 1 px outline.
    constexpr int inner = THUMB - 2;
    picture_->setGeometry(1, 1, inner, inner);
    // Without a displayable image the picture stays empty, but the thumbnail still has its tooltip
    // and its button.
    if (auto image = display_image(item.data, THUMB)) {
        // Cover the square, proportions kept, the middle showing.
        const QImage cover =
            image->scaled(inner, inner, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // A 100 × 50 image is scaled to 64 × 32 to cover the 32 px square, and the middle starts
        // at x 16.
        const QRect middle((cover.width() - inner) / 2, (cover.height() - inner) / 2, inner, inner);
        picture_->setPixmap(QPixmap::fromImage(cover.copy(middle)));
    }
    // The mouse goes past the picture to the frame beneath it, which carries the tooltip.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    drop_ = new QToolButton(this);
    drop_->setObjectName(QStringLiteral("shotThumbDrop"));
    drop_->setText(QString::fromUtf8("✕"));
    drop_->setToolTip(QStringLiteral("Take this one back out"));
    drop_->setCursor(Qt::PointingHandCursor);
    drop_->setGeometry(THUMB - 13, 0, 13, 13);
    drop_->raise();
    setStyleSheet(
        QStringLiteral("QFrame#shotThumb { border: 1px solid %1; border-radius: 3px; }"
                       "QToolButton { color: #e6e6ea; font-size: 9px; background: rgba(10, 10, 14, 200);"
                       " border: none; border-radius: 3px; padding: 0px; }"
                       "QToolButton:hover { background: rgba(200, 60, 60, 230); }")
            .arg(colors().BORDER));
    // The id is sent, not the number, because numbers shift when an earlier shot is taken out.
    connect(drop_, &QToolButton::clicked, this, [this] { emit dropped(id_); });
}

// ---- the bar ---------------------------------------------------------------------------------

ShotBar::ShotBar(const QString& accent, QWidget* owner) : QFrame(nullptr), accent_(accent), owner_(owner) {
    setObjectName(QStringLiteral("shotBar"));
    setWindowTitle(QStringLiteral("Snapshot"));
    // A bar the user clicks must not take the focus from the window being photographed.
    sit_above(this, STATUS_LEVEL, true, true);
    // Never the active window, so its tooltips are asked for explicitly.
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
    // Without a compositor a see-through window paints black: the bar then fills its corners.
    if (desktop_composited()) setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedHeight(BAR_HEIGHT);
    setCursor(Qt::OpenHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 0, 6, 0);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("shotIcon"));
    icon_->setFixedWidth(16);
    icon_->setAlignment(Qt::AlignCenter);
    start_btn_ = new QPushButton(this);
    start_btn_->setObjectName(QStringLiteral("shotStart"));
    start_btn_->setFixedHeight(26);
    start_btn_->setCursor(Qt::PointingHandCursor);
    start_btn_->setFocusPolicy(Qt::NoFocus);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("shotNote"));
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("shotStrip"));
    strip_row_ = new QHBoxLayout(strip_);
    strip_row_->setContentsMargins(0, 0, 0, 0);
    strip_row_->setSpacing(4);
    done_btn_ = new QPushButton(this);
    done_btn_->setObjectName(QStringLiteral("shotDone"));
    done_btn_->setFixedHeight(26);
    done_btn_->setCursor(Qt::PointingHandCursor);
    done_btn_->setFocusPolicy(Qt::NoFocus);
    close_btn_ = new QToolButton(this);
    close_btn_->setObjectName(QStringLiteral("shotClose"));
    close_btn_->setText(QString::fromUtf8("✕"));
    close_btn_->setFixedSize(20, 20);
    close_btn_->setCursor(Qt::PointingHandCursor);
    close_btn_->setToolTip(QStringLiteral("Close and throw away anything taken"));
    close_btn_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(icon_);
    row->addWidget(start_btn_);
    row->addWidget(note_);
    row->addWidget(strip_);
    row->addStretch(1);
    row->addWidget(done_btn_);
    row->addWidget(close_btn_);

    capture_ = new RegionCapture(accent_, this);
    connect(capture_, &RegionCapture::captured, this, [this](const Attachment& item) {
        // Ids count up and are not reused, not even after reset, so a removal can't hit a newer
        // shot.
        set_.append({next_id_++, item});
        rebuild_thumbs();
        update_texts();
        fit();
    });
    // Only stores the words; they show when update_texts next runs, as it does in the finished
    // handler.
    connect(capture_, &RegionCapture::failed, this, [this](const QString& message) {
        problem_ = message;
        detail_.clear();
    });
    connect(capture_, &RegionCapture::denied, this, [this] {
        problem_ = DENIED_LINE;
        detail_ = DENIED_WHY;
        blocked_ = true;
    });
    // While closing_ is set, the end of a run must not bring back a bar that is being put away.
    connect(capture_, &RegionCapture::finished, this, [this] {
        rebuild_thumbs();
        update_texts();
        if (!closing_) show_bar();
    });
    arm_timer_.setSingleShot(true);
    arm_timer_.setInterval(ARM_MS);
    connect(&arm_timer_, &QTimer::timeout, this, &ShotBar::arm_done);
    connect(start_btn_, &QPushButton::clicked, this, &ShotBar::press_start);
    connect(done_btn_, &QPushButton::clicked, this, &ShotBar::finish);
    connect(close_btn_, &QToolButton::clicked, this, &ShotBar::dismiss);

    // Must come after capture_ and the child widgets exist, since restyle passes the accent to the
    // one and styles the others.
    restyle();
    rebuild_thumbs();
    update_texts();
}

// closing_ stays set here, so a finished signal sent by stop() cannot show a bar that is being
// destroyed.
ShotBar::~ShotBar() {
    closing_ = true;
    arm_timer_.stop();
    capture_->stop();
}

QList<Attachment> ShotBar::set() const {
    QList<Attachment> out;
    for (const auto& [id, item] : set_)
        out << item;
    return out;
}

// Reads the layout itself, so thumbnails that rebuild_thumbs has removed but Qt has not yet
// deleted are left out.
QList<ShotThumb*> ShotBar::thumbs() const {
    QList<ShotThumb*> out;
    for (int i = 0; i < strip_row_->count(); ++i)
        if (auto* thumb = qobject_cast<ShotThumb*>(strip_row_->itemAt(i)->widget())) out << thumb;
    return out;
}

void ShotBar::open_bar() {
    show_bar();
}

// The size must be settled before park, which centres the bar by it. placed_ makes that happen
// once, so later showings keep the spot the user dragged the bar to.
void ShotBar::show_bar() {
    fit();
    if (!placed_) park();
    show();
    raise();
}

// A press during a run or the wait before one does nothing. Shots already taken stay in set_, so a
// further run adds to them.
void ShotBar::press_start() {
    // With access refused this asks again: a Linux desktop has no settings page to send the user
    // to, and a screenshot service installed or allowed since then answers now.
    if (capture_->running() || arm_timer_.isActive()) return;
    problem_.clear();
    detail_.clear();
    blocked_ = false;
    update_texts();
    hide();
    arm_timer_.start(); // the bar is really gone from the screen before anything is read
}

void ShotBar::arm_done() {
    capture_->start();
}

// closing_ covers just the signals sent while stop() runs. It is cleared afterwards, or the next
// run would end with the bar still hidden.
void ShotBar::end_run() {
    arm_timer_.stop();
    closing_ = true;
    capture_->stop();
    closing_ = false;
}

// The set is copied out before reset empties it. An empty set sends no signal, and the bar simply
// closes.
void ShotBar::finish() {
    const QList<Attachment> items = set();
    end_run();
    if (!items.isEmpty()) emit shots(items);
    reset();
    hide();
}

void ShotBar::dismiss() {
    end_run();
    reset();
    hide();
}

// Without a reset the shots, any problem text and the bar's position survive until it is opened
// again.
void ShotBar::stow() {
    end_run();
    hide();
}

// Leaves next_id_ and placed_ alone: ids go on counting, and the bar reopens where it was.
void ShotBar::reset() {
    set_.clear();
    problem_.clear();
    detail_.clear();
    blocked_ = false;
    capture_->reset_count();
    rebuild_thumbs();
    update_texts();
    fit();
}

// An unknown id removes nothing. The shots that remain are numbered anew by rebuild_thumbs: with
// the second of three gone, the third becomes number 2.
void ShotBar::drop_shot(quint64 id) {
    set_.erase(
        std::remove_if(set_.begin(), set_.end(), [id](const auto& entry) { return entry.first == id; }),
        set_.end());
    rebuild_thumbs();
    update_texts();
    fit();
}

void ShotBar::rebuild_thumbs() {
    // takeAt gives up the layout item but does not delete its widget, so both are disposed of
    // here.
    while (QLayoutItem* entry = strip_row_->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            widget->hide();
            // drop_shot runs inside a signal from the very thumbnail being removed, so deleting it
            // at once would destroy the sender in mid-call. Until the event loop deletes it,
            // hide() keeps it out of sight.
            widget->deleteLater();
        }
        delete entry;
    }
    for (int number : shown_numbers(int(set_.size()))) {
        // Numbers start at 1 and the list at 0. With ten shots the numbers 3 to 10 read entries 2
        // to 9.
        const auto& [id, item] = set_[number - 1];
        auto* thumb = new ShotThumb(item, id, number, strip_);
        connect(thumb, &ShotThumb::dropped, this, &ShotBar::drop_shot);
        strip_row_->addWidget(thumb);
    }
    strip_->setVisible(!set_.isEmpty());
}

void ShotBar::update_texts() {
    // Counts the whole set, including shots too old to have a thumbnail.
    qint64 tokens = 0;
    for (const auto& [id, item] : set_)
        tokens += item.tokens();
    const BarTexts t = bar_texts(int(set_.size()), tokens, problem_, detail_, blocked_);
    const Colors& c = colors();
    note_->setText(t.note);
    note_->setToolTip(t.note_tip);
    note_->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 11px; background: transparent; }")
                             .arg(t.note_is_problem ? accent_ : c.TEXT_DIM));
    note_->setVisible(!t.note.isEmpty());
    start_btn_->setText(t.start);
    start_btn_->setToolTip(t.start_tip);
    done_btn_->setText(t.done);
    done_btn_->setToolTip(t.done_tip);
    done_btn_->setEnabled(t.done_enabled);
}

void ShotBar::fit() {
    // Layouts normally catch up later, through the event loop. Activating the strip and then the
    // bar makes sizeHint include the thumbnails and words just changed.
    strip_row_->activate();
    layout()->activate();
    resize(std::max(sizeHint().width(), MIN_BAR_W), BAR_HEIGHT);
}

void ShotBar::park() {
    // owner_ turns null when the owner is deleted, and the primary screen then serves. With no
    // screen at all placed_ stays false, so the next showing tries again.
    QScreen* screen = owner_ && owner_->screen() ? owner_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    move(park_position(screen->availableGeometry(), size()));
    placed_ = true;
}

void ShotBar::restyle(const QString& accent) {
    // An empty accent keeps the present one, so the call can also just pick up changed palette
    // colours.
    if (!accent.isEmpty()) accent_ = accent;
    capture_->set_accent(accent_);
    const Colors& c = colors();
    icon_->setPixmap(line_icon(QStringLiteral("camera"), 13, accent_));
    setStyleSheet(
        QStringLiteral(
            "QLabel { background: transparent; }"
            "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
            " font-size: 11px; padding: 0px 10px; }"
            "QPushButton:hover { background: %4; }"
            "QPushButton:disabled { background: transparent; color: %5; }"
            "QPushButton#shotStart, QPushButton#shotDone:enabled { border-color: %6; color: %6; }"
            "QToolButton#shotClose { background: transparent; border: none; padding: 0px; color: %5; }"
            "QToolButton#shotClose:hover { background: %4; color: %2; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED, accent_));
    // The note has a style sheet of its own, set in update_texts, so it needs its colours renewed
    // separately.
    update_texts();
    update();
}

void ShotBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const Colors& c = colors();
    p.setPen(QPen(QColor(c.BORDER), 1));
    p.setBrush(QColor(c.SURFACE_SIDEBAR));
    // The half pixel inset centres the 1 px outline on the outermost pixels; without it half the
    // line would fall outside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void ShotBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    drag_from_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void ShotBar::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_from_) return QFrame::mouseMoveEvent(event);
    // Subtracting the press point keeps the same spot of the bar under the pointer: pressed at
    // (20, 10) with the pointer now at (520, 310), the bar moves to (500, 300).
    move(event->globalPosition().toPoint() - *drag_from_); // anywhere on the desktop, unclamped
}

void ShotBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    drag_from_.reset();
    setCursor(Qt::OpenHandCursor);
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens << screen->geometry();
    // A bar dropped where no screen shows it could not be grabbed again, so it is parked. One that
    // is still partly visible stays put.
    if (off_every_screen(frameGeometry(), screens)) park();
}

} // namespace hd
