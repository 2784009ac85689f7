/*
 * Lets the user drag rectangles on overlays covering the screens and turns each into a numbered
 * image attachment. RegionCapture::start() builds and shows the overlays; a release on one emits
 * picked, which leads through take() and a short timer to read_taken(), where the pixels are read
 * and the overlays come back. This repeats until stop() is called, by a key or right click among
 * others. A non-empty overlays_ means a run is on, and a set taking_ means one rectangle is still
 * being read. Overlays keep positions relative to themselves, and globally() turns them into
 * desktop coordinates for reading.
 */
#include "chat/screenshot_region.h"

#include "base/palette.h"
#include "chat/screenshot.h"
#include "chat/screenshot_geometry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace hd {

using namespace shot;

// ---- one overlay -----------------------------------------------------------------------------

RegionOverlay::RegionOverlay(QScreen* screen, const QString& accent, const QImage& still)
    : QWidget(nullptr), screen_(screen), accent_(accent), still_(still) {
    setWindowTitle(QStringLiteral("Snapshot region"));
    // Closing must not delete the widget: RegionCapture disposes of the overlays itself.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Has to come before create(), since the native window's transparency is settled when it is
    // made.
    if (still_.isNull()) setAttribute(Qt::WA_TranslucentBackground, true);
    // The overlay needs the keyboard (Escape, Return), so unlike the bar it may take the focus.
    sit_above(this, OVERLAY_LEVEL, true, false);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Makes the native window now, so that windowHandle() exists and the screen can be set before
    // the first show.
    create();
    if (QWindow* window = windowHandle()) window->setScreen(screen_);
    setGeometry(screen_->geometry());
    follow_timer_.setInterval(AIM_MS);
    connect(&follow_timer_, &QTimer::timeout, this, &RegionOverlay::follow);
}

double RegionOverlay::dpr() const {
    return std::max(1.0, screen_ ? screen_->devicePixelRatio() : 1.0);
}

void RegionOverlay::keep(const QRect& rect, int number) {
    kept_.append({rect, number});
    update();
}

void RegionOverlay::cover() {
    // Wayland places no window where the application asks: a full-screen window on its screen
    // is the way to cover that screen.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        showFullScreen();
    else
        show();
    raise();
}

QRect RegionOverlay::globally(const QRect& rect) const {
    return rect.translated(screen_->geometry().topLeft());
}

// Runs whenever the overlay is shown or entered and after each read; repeating it merely restarts
// the timer. The keyboard is taken only with the pointer on this screen, so overlays on other
// screens do not compete for it.
void RegionOverlay::arm_cursor() {
    setCursor(Qt::CrossCursor);
    if (screen_->geometry().contains(QCursor::pos())) {
        take_key(this);
        show_crosshair();
    }
    follow();
    follow_timer_.start();
}

// Polls the pointer, because an overlay gets no move events once the pointer is on another screen
// and its crosshair would stay behind. On a screen starting at x 1920, a pointer at (2000, 50)
// gives the spot (80, 50); off the screen the spot is empty. Both old and new spots go to
// aim_dirty(), so spot_ changes last.
void RegionOverlay::follow() {
    const QPoint pos = QCursor::pos();
    std::optional<QPoint> now;
    if (screen_->geometry().contains(pos)) now = pos - screen_->geometry().topLeft();
    if (now == spot_) return;
    for (const QRect& dirty : aim_dirty(spot_, now))
        update(dirty);
    spot_ = now;
}

void RegionOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arm_cursor();
}

void RegionOverlay::hideEvent(QHideEvent* event) {
    // A hidden overlay does not poll; showEvent() starts the timer again through arm_cursor().
    follow_timer_.stop();
    QWidget::hideEvent(event);
}

void RegionOverlay::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    arm_cursor();
}

void RegionOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit done();
        return;
    }
    show_crosshair();
    press_ = event->position().toPoint();
    band_ = QRect();
    update();
}

void RegionOverlay::mouseMoveEvent(QMouseEvent* event) {
    show_crosshair();
    if (press_) {
        band_ = band_between(*press_, event->position().toPoint(), size());
        update();
    }
}

void RegionOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // A right-button release does not end a drag made with another button, and a release without a
    // press is ignored.
    if (!press_ || event->button() == Qt::RightButton) return;
    const QRect rect = band_between(*press_, event->position().toPoint(), size());
    // The drag is cleared before picked goes out, as its handler may hide this overlay. The
    // rectangle comes from the release position, not from the last band drawn; a too small one
    // just vanishes.
    press_.reset();
    band_ = QRect();
    update();
    if (big_enough(rect)) emit picked(rect);
}

void RegionOverlay::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    // Return and Enter end the run just as Escape does: rectangles were handed on as they were
    // taken, so nothing is left to confirm or undo.
    case Qt::Key_Enter:
        emit done();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

namespace {

void draw_label(QPainter& p, const QRect& box, const QString& text) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(12, 12, 16, 225));
    p.drawRoundedRect(QRectF(box), 5, 5);
    p.setPen(QColor(colors().TEXT));
    p.drawText(box, Qt::AlignCenter, text);
}

void draw_outline(QPainter& p, const QRect& rect, const QColor& accent) {
    p.setPen(QPen(accent, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on whole pixels inside the rectangle: x 10
    // with width 100 draws its sides at 10.5 and 109.5, covering pixels 10 and 109.
    p.drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace

void RegionOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode replaces the pixels, alpha included, so the veil's transparency reaches the
    // window instead of being blended over what was there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (still_.isNull())
        p.fillRect(rect(), QColor(0, 0, 0, VEIL_ALPHA));
    else
        p.drawImage(rect(), still_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (spot_) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const int arm = AIM_LEN / 2;
        auto arms = [&](QPoint c) {
            p.drawLine(c.x() - arm, c.y(), c.x() - AIM_GAP, c.y());
            p.drawLine(c.x() + AIM_GAP, c.y(), c.x() + arm, c.y());
            p.drawLine(c.x(), c.y() - arm, c.x(), c.y() - AIM_GAP);
            p.drawLine(c.x(), c.y() + AIM_GAP, c.x(), c.y() + arm);
        };
        // A faint dark copy, one pixel down and right, goes first so the accent lines lie on top
        // and stand out on bright ground.
        p.setPen(QPen(QColor(0, 0, 0, 70), 1));
        arms(*spot_ + QPoint(1, 1));
        p.setPen(QPen(accent_, 1));
        arms(*spot_);
    }

    p.setRenderHint(QPainter::Antialiasing, true);
    QFont number_font = font();
    number_font.setPointSize(9);
    number_font.setBold(true);
    for (const Kept& k : kept_) {
        draw_outline(p, k.rect, accent_);
        p.setPen(Qt::NoPen);
        p.setBrush(accent_);
        p.drawEllipse(QPointF(k.rect.topLeft()), 9, 9);
        p.setPen(QColor(QStringLiteral("#0b0b0f")));
        p.setFont(number_font);
        // The 18 by 18 text box is the square around the disc of radius 9, so the number sits
        // centred on the rectangle's top left corner.
        p.drawText(QRect(k.rect.x() - 9, k.rect.y() - 9, 18, 18), Qt::AlignCenter, QString::number(k.number));
    }
    if (!band_.isEmpty()) {
        draw_outline(p, band_, accent_);
        QFont label_font = font();
        label_font.setPointSize(10);
        p.setFont(label_font);
        const QString text = size_label(band_.size(), dpr());
        const QRect bounds = QFontMetrics(label_font).boundingRect(text);
        draw_label(p, size_label_box(band_, bounds.size(), size()), text);
    }
    QFont hint_font = font();
    hint_font.setPointSize(11);
    p.setFont(hint_font);
    const QRect bounds = QFontMetrics(hint_font).boundingRect(HINT);
    draw_label(p, hint_box(bounds.size(), size()), HINT);
}

// ---- one run ---------------------------------------------------------------------------------

RegionCapture::RegionCapture(const QString& accent, QObject* parent, GrabFn grab_fn, AccessFn access_fn)
    : QObject(parent), grab_(std::move(grab_fn)), access_(std::move(access_fn)), accent_(accent) {
    if (!grab_) grab_ = [](const QRect& rect, QScreen* screen) { return grab_region(rect, screen); };
    if (!access_) access_ = [](bool ask) { return screen_access(ask); };
    // One shot per rectangle: the pause gives hidden overlays time to leave the screen before
    // read_taken() runs.
    blink_.setSingleShot(true);
    blink_.setInterval(BLINK_MS);
    connect(&blink_, &QTimer::timeout, this, &RegionCapture::read_taken);
}

RegionCapture::~RegionCapture() {
    for (const QPointer<RegionOverlay>& overlay : overlays_)
        delete overlay.data();
}

void RegionCapture::start() {
    if (running()) return;
    if (!access_(true)) {
        // The early exits emit finished as well, so a listener can rely on it after a refusal.
        emit denied();
        emit finished();
        return;
    }
    const bool use_stills = stills_.value_or(!desktop_composited());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().isEmpty()) continue;
        QImage still;
        // Stills are taken while no overlay of this run is shown yet, as cover() comes only after
        // this loop. If the grab fails, the still stays null and that overlay is see-through.
        if (use_stills)
            if (auto whole = grab_screen(screen)) still = *whole;
        auto* overlay = new RegionOverlay(screen, accent_, still);
        connect(overlay, &RegionOverlay::picked, this,
                [this, overlay](const QRect& rect) { take(overlay, rect); });
        connect(overlay, &RegionOverlay::done, this, &RegionCapture::stop);
        overlays_.append(overlay);
    }
    if (overlays_.isEmpty()) {
        emit failed(QStringLiteral("No screen to select on."));
        emit finished();
        return;
    }
    for (const QPointer<RegionOverlay>& overlay : overlays_)
        overlay->cover();
    // The overlay under the pointer gets the keyboard, or the first one when the pointer is on
    // none.
    RegionOverlay* first = overlays_.first();
    for (const QPointer<RegionOverlay>& overlay : overlays_)
        if (overlay->screen_of()->geometry().contains(QCursor::pos())) {
            first = overlay;
            break;
        }
    take_key(first);
    first->arm_cursor();
}

// Also cancels a rectangle still waiting to be read. The list is emptied before the overlays are
// hidden, so running() is already false and a nested call finds nothing to do; finished is emitted
// once per run.
void RegionCapture::stop() {
    blink_.stop();
    taking_.reset();
    const bool had = !overlays_.isEmpty();
    const auto overlays = overlays_;
    overlays_.clear();
    for (const QPointer<RegionOverlay>& overlay : overlays)
        if (overlay) {
            overlay->hide();
            overlay->deleteLater(); // a key or click on the overlay itself may have ended the run
        }
    if (had) emit finished();
}

void RegionCapture::take(RegionOverlay* overlay, const QRect& rect) {
    // One rectangle at a time: a second one picked while the first is pending is dropped.
    if (taking_ || !overlays_.contains(overlay)) return;
    taking_ = Taking{overlay, rect};
    // A see-through overlay gets out of the way, band and crosshair with it, so the read shows
    // only what is beneath; an overlay showing a still is cut from that still and stays.
    for (const QPointer<RegionOverlay>& o : overlays_)
        if (o && o->still().isNull()) o->hide();
    blink_.start();
}

void RegionCapture::read_taken() {
    if (!taking_) return;
    // Works on a copy, because stop() may clear taking_ if events are handled during the read.
    // Until then taking_ stays set, which keeps take() from starting another.
    const Taking t = *taking_;
    std::optional<QImage> image;
    if (t.overlay) {
        if (!t.overlay->still().isNull())
            image = crop_region(t.overlay->still(), t.overlay->globally(t.rect),
                                t.overlay->screen_of()->geometry());
        else
            image = grab_(t.overlay->globally(t.rect), t.overlay->screen_of());
    }
    taking_.reset();
    if (overlays_.isEmpty()) return; // the run ended during the read
    RegionOverlay* under = nullptr;
    // The overlays return before the result is judged, so the run goes on after a failed read too.
    for (const QPointer<RegionOverlay>& o : overlays_) {
        if (!o) continue;
        if (!o->isVisible()) o->cover();
        o->arm_cursor();
        if (o->screen_of()->geometry().contains(QCursor::pos())) under = o;
    }
    // Repeated after the loop, since covering a later screen may have moved the focus.
    if (under) take_key(under);

    if (!image || image->isNull()) {
        emit failed(QStringLiteral("That rectangle couldn't be read."));
        return;
    }
    // The scale comes from the picture itself: 800 pixels for a rectangle 400 wide gives 2.0.
    const double dpr = double(image->width()) / std::max(1, t.rect.width());
    const auto attachment = shot_attachment(*image, dpr, count_ + 1);
    if (!attachment || !attachment->is_image()) {
        emit failed(QString::fromUtf8("That region couldn't be encoded — try a smaller one."));
        return;
    }
    // Counted only once the attachment exists, so a failed attempt leaves no gap in the numbers.
    ++count_;
    if (t.overlay) t.overlay->keep(t.rect, count_);
    emit captured(*attachment);
}

} // namespace hd
