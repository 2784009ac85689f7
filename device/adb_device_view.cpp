/*
 * Shows the screen of one adb device in a widget and passes mouse, wheel and key input on to it.
 * Pictures come from one of two sources, an H264Worker or a loop of single screencap processes,
 * and both end in show_frame. start_stream chooses the source; a failed video falls back to the
 * loop, and the loop returns to video once a lost device gives a picture again. worker_ and loop_
 * record which source is active, and hiding the widget ends it. Input points are mapped through
 * the last painted rectangle, so they depend on a picture having been drawn.
 */
#include "device/adb_device_view.h"

#include "base/palette.h"
#include "base/wheel_bubble.h"
#include "device/adb.h"
#include "device/device_input.h"
#include "device/device_jobs.h"
#include "device/device_screen.h"
#include "device/h264_stream.h"
#include "device/h264_worker.h"
#include "device/retired_threads.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QWheelEvent>

namespace hd {
namespace {

// Devices whose gzip output could not be read: captured plain for the rest of the process.
QSet<QString>& gzip_failed() {
    // Shared by all views in the process and without a lock, so it has to stay on the GUI thread.
    static QSet<QString> serials;
    return serials;
}

const QString WAITING = QStringLiteral("Waiting for the device — is USB debugging authorised?");

} // namespace

// The path "?" asks for a search here. Any other value is kept as given, even an empty one, so an
// empty path does not start a search.
AdbDeviceView::AdbDeviceView(QWidget* parent, const QString& adb)
    : QWidget(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb), input_(new DeviceInput(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(160, 240);
    // Single-shot, because the next capture is timed from the end of the one before and captures
    // must not overlap.
    shot_timer_.setSingleShot(true);
    connect(&shot_timer_, &QTimer::timeout, this, &AdbDeviceView::capture);
    fps_timer_.setInterval(1000);
    connect(&fps_timer_, &QTimer::timeout, this, [this] {
        // Counts the pictures that arrived in the last second, so a stalled source reports 0
        // instead of keeping its old rate.
        emit fpsChanged(double(frames_));
        frames_ = 0;
    });
    fps_timer_.start();
}

AdbDeviceView::~AdbDeviceView() {
    stop();
    // Nobody is left to use a display size still being asked for, so its adb call is told to end
    // early.
    if (display_cancel_) display_cancel_->cancel();
}

QString AdbDeviceView::source() const {
    if (worker_) return QStringLiteral("h264");
    if (loop_) return QStringLiteral("screencap");
    return {};
}

void AdbDeviceView::set_device(const QString& serial) {
    // The same device shown afresh (a listing found it again) keeps the input still going to it.
    if (serial == serial_)
        stop_capture();
    else
        stop();
    serial_ = serial;
    lost_ = false;
    frame_ = QImage();
    painted_ = QRect();
    display_.reset();
    input_->set_target(adb_, serial_);
    read_display_size();
    update();
    said_.clear(); // a line about the device before is not this device's
    // A hidden view only remembers the device; showEvent starts the stream later.
    if (!serial_.isEmpty() && has_adb() && isVisible()) {
        // Emitted directly because said_ was just cleared, and say() would drop an empty line as a
        // repeat.
        emit statusChanged(QString());
        start_stream();
    }
}

void AdbDeviceView::read_display_size() {
    // Raised before the early return below, so clearing the device also makes answers under way
    // out of date. If question 4 was for the old device and 5 is for the new one, a late answer to
    // 4 is dropped.
    const int job = ++display_job_;
    // A question still waiting for the device before is of no use any more.
    if (display_cancel_) display_cancel_->cancel();
    display_cancel_.reset();
    if (serial_.isEmpty() || !has_adb()) return;
    const QString serial = serial_, adb = adb_;
    // The job holds its own share of the token and copies of the strings, so it does not touch the
    // view's members and survives display_cancel_ being replaced.
    auto cancel = display_cancel_ = std::make_shared<AdbCancel>();
    run_device_job(
        this, [serial, adb, cancel] { return display_size(serial, adb, cancel.get()); },
        [this, job](std::optional<DisplaySize> size) {
            if (job != display_job_) return;
            if (size) display_ = QSize(size->width, size->height);
        });
}

void AdbDeviceView::set_mode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (!serial_.isEmpty() && isVisible()) {
        // stop() ends the input along with the pictures, so the target is set again before the new
        // source starts.
        stop();
        input_->set_target(adb_, serial_);
        start_stream();
    }
}

void AdbDeviceView::stop() {
    stop_capture();
    input_->stop();
}

void AdbDeviceView::stop_capture() {
    loop_ = false;
    shot_timer_.stop();
    stop_worker();
    if (shot_ && shot_->state() != QProcess::NotRunning) {
        // Disconnected before the kill, since waitForFinished can deliver finished, and
        // capture_done would then handle a stopped capture as a lost device.
        shot_->disconnect(this);
        shot_->kill();
        shot_->waitForFinished(100);
        shot_->deleteLater();
        // With the pointer empty, the next capture() builds a new process. One that is not running
        // is kept and used again.
        shot_ = nullptr;
    }
    shot_buf_.clear();
}

void AdbDeviceView::stop_worker() {
    if (!worker_) return;
    H264Worker* w = worker_;
    // Emptied before the worker is stopped: a picture or failure still queued from it then no
    // longer matches worker_ and is ignored.
    worker_ = nullptr;
    w->disconnect(this);
    w->request_stop();
    retire_thread(w);
}

void AdbDeviceView::send_key(int code) {
    input_->send_key(code);
}

void AdbDeviceView::start_stream() {
    if (serial_.isEmpty() || !has_adb()) return;
    retry_ms_ = screen::FRAME_GAP_MS;
    if (mode_ == QLatin1String("screencap") || !h264_available()) {
        start_screenshots();
        return;
    }
    auto* w = new H264Worker(adb_, serial_, this);
    worker_ = w;
    // The size is asked for separately and may not have arrived yet; the worker then starts
    // without it.
    if (display_) w->set_display_size(DisplaySize{display_->width(), display_->height()});
    connect(w, &H264Worker::frameReady, this, [this, w](const QImage& image) {
        if (w == worker_) show_frame(image);
    });
    connect(w, &H264Worker::failed, this, [this, w](const QString&) {
        // A late failure of a worker already replaced must not stop its successor.
        if (w != worker_) return;
        stop_worker();
        if (!serial_.isEmpty() && has_adb()) {
            say(QString());
            // From here the view stays with screenshots until the device is lost and comes back,
            // or the stream is started anew.
            start_screenshots();
        }
    });
    w->start();
}

void AdbDeviceView::start_screenshots() {
    // Has to be set first, because capture() returns at once while it is false.
    loop_ = true;
    capture();
}

void AdbDeviceView::capture() {
    if (!loop_ || serial_.isEmpty() || !has_adb()) return;
    // A shot still running is left alone; capture_done goes on with the loop when it ends.
    if (shot_ && shot_->state() != QProcess::NotRunning) return;
    // The process is made once and reused, so its signals are connected once. Connecting for each
    // shot would handle each ending several times.
    if (!shot_) {
        shot_ = new QProcess(this);
        shot_->setStandardErrorFile(QProcess::nullDevice());
        connect(shot_, &QProcess::readyReadStandardOutput, this,
                [this] { shot_buf_ += shot_->readAllStandardOutput(); });
        connect(shot_, &QProcess::finished, this, &AdbDeviceView::capture_done);
        connect(shot_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
            // A failed start emits no finished, and without this call the loop would end there.
            if (e == QProcess::FailedToStart) capture_done();
        });
    }
    shot_buf_.clear();
    compressed_ = !gzip_failed().contains(serial_);
    // A raw picture is large, about 10 MB for 1080x2400 at four bytes a pixel, so it is packed at
    // gzip's fastest level before it crosses the connection.
    const QString line =
        compressed_ ? QStringLiteral("screencap | toybox gzip -1") : QStringLiteral("screencap");
    // exec-out hands over the bytes unchanged, whereas a terminal in between could rewrite line
    // ends and spoil the picture.
    shot_->start(adb_, {QStringLiteral("-s"), serial_, QStringLiteral("exec-out"), line},
                 QIODevice::ReadOnly);
}

void AdbDeviceView::capture_done() {
    // Fetches output that no readyRead has delivered yet, so that the picture is not cut short.
    if (shot_) shot_buf_ += shot_->readAllStandardOutput();
    QByteArray data = std::move(shot_buf_);
    shot_buf_ = QByteArray();
    QImage image;
    // An empty reply is not held against gzip: a device that is gone sends nothing either way and
    // should stay on the compressed path.
    if (!data.isEmpty()) {
        if (compressed_) {
            const auto raw = screen::gunzip(data, screen::MAX_RAW);
            // This round counts as having no picture, and the next shot of the same device asks
            // for plain output.
            if (!raw)
                gzip_failed().insert(serial_);
            else
                image = screen::decode_raw(*raw);
        } else {
            image = screen::decode_raw(data);
        }
    }
    if (!image.isNull() && lost_ && mode_ != QLatin1String("screencap") && h264_available()) {
        // Back after it was lost: the video, which was given up when the device went, again.
        lost_ = false;
        // Only one source may be active, so the loop ends before the video starts, and the return
        // below keeps the timer from being set.
        loop_ = false;
        show_frame(image);
        start_stream();
        return;
    }
    if (!image.isNull()) {
        lost_ = false;
        retry_ms_ = screen::FRAME_GAP_MS;
        show_frame(image);
    } else {
        // A failed shot has three cases: the first one after a picture reports the loss, one
        // before any picture shows the waiting line, and further ones after a loss say nothing
        // new.
        if (!frame_.isNull()) {
            // No frozen last picture of a device that is gone.
            lost_ = true;
            frame_ = QImage();
            update();
            // The panel says what happened; the first picture again clears that line.
            said_ = QStringLiteral("lost");
            emit lost();
        } else if (!lost_) {
            say(WAITING);
        }
        // A device that does not answer is asked again less and less often.
        retry_ms_ = std::min(std::max(retry_ms_, screen::FRAME_GAP_MS) * 2, screen::MAX_RETRY_MS);
    }
    // loop_ is read again because code connected to the signals above may have stopped the view.
    // Failed shots wait twice the normal gap, then four times, and so on up to MAX_RETRY_MS; a
    // picture brings the gap back to normal.
    if (loop_) shot_timer_.start(image.isNull() ? retry_ms_ : screen::FRAME_GAP_MS);
}

void AdbDeviceView::show_frame(const QImage& image) {
    frame_ = image;
    ++frames_;
    // Only its own line goes with a picture: what the panel said meanwhile (a clipboard result)
    // stays.
    say(QString());
    update();
}

// Remembers the last line and drops repeats, so show_frame can call it for each picture without a
// stream of signals.
void AdbDeviceView::say(const QString& line) {
    if (line == said_) return;
    said_ = line;
    emit statusChanged(line);
}

void AdbDeviceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(colors().SURFACE_TERM));
    if (frame_.isNull()) {
        p.setPen(QColor(colors().TEXT_MUTED));
        p.drawText(rect(), Qt::AlignCenter,
                   serial_.isEmpty() ? QStringLiteral("No device")
                   : lost_           ? QStringLiteral("The device is not answering")
                                     : QStringLiteral("Connecting…"));
        return;
    }
    // Fits the picture whole and centred: 1080x2400 in a 540x1000 widget becomes 450x1000 with 45
    // pixels free on either side. painted_ keeps that rectangle for to_device.
    const QSize fit = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    painted_ = QRect(QPoint((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(painted_, frame_);
}

std::optional<QPoint> AdbDeviceView::to_device(QPoint point) const {
    if (frame_.isNull()) return std::nullopt;
    // The picture can have another size than the display, so both sizes are passed on, along with
    // the place where it was painted.
    return screen::map_to_device(point, painted_, frame_.size(), display_);
}

void AdbDeviceView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    emit pressed();
    // When the point maps to nothing on the device, press_ stays empty and the move and release
    // that follow are ignored.
    press_ = to_device(event->position().toPoint());
    // The event's own time is used, so a busy event loop does not turn a short tap into a long
    // press.
    press_time_ = qint64(event->timestamp());
    moved_ = false;
}

void AdbDeviceView::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) return;
    const auto at = to_device(event->position().toPoint());
    // Once set it stays set until the next press, so dragging back to the start does not make the
    // gesture a tap again.
    if (at && screen::past_slop(*press_, *at)) moved_ = true;
}

void AdbDeviceView::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_) return;
    const QPoint from = *press_;
    press_.reset();
    // A release that maps to no point counts as one at the place of the press.
    const QPoint to = to_device(event->position().toPoint()).value_or(from);
    // Two events can carry the same time, and the gesture gets a length of at least 1 ms.
    const qint64 held = std::max<qint64>(1, qint64(event->timestamp()) - press_time_);
    input_->send(screen::gesture(from, to, held, moved_));
}

void AdbDeviceView::wheelEvent(QWheelEvent* event) {
    const QPoint d = wheel_deltas(event);
    // Horizontal movement is handed to bubble_horizontal; only the vertical part is scrolled on
    // the device.
    if (d.x() != 0) bubble_horizontal(this, d.x());
    const int dy = event->angleDelta().y();
    if (dy == 0) {
        if (d.x() != 0)
            event->accept();
        else
            event->ignore();
        return;
    }
    const auto at = to_device(event->position().toPoint());
    if (!at) {
        event->ignore();
        return;
    }
    input_->scroll(*at, dy, screen::input_extent(frame_.size(), display_));
    event->accept();
}

bool AdbDeviceView::event(QEvent* event) {
    // Every key pressed here is the device's: Tab moves the device's focus, not the window's,
    // and the window's own shortcuts on plain keys wait until the mirror loses the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget::event would use Tab to move the focus before keyPressEvent
        // saw it.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt send the key as an ordinary press instead of firing a
        // shortcut. A plain "f" thus goes to the device, while Ctrl+F stays with the window.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            (screen::key_code(key->key()) || key->key() == Qt::Key_Backtab || !key->text().isEmpty())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void AdbDeviceView::keyPressEvent(QKeyEvent* event) {
    // Keys with a command of their own come first, printable text second. A text with even one
    // unprintable character is not typed, and the base class gets the event.
    if (const QStringList command = screen::key_command(event->key(), event->modifiers());
        !command.isEmpty()) {
        input_->send(command);
        return;
    }
    const QString text = event->text();
    bool printable = !text.isEmpty();
    for (QChar c : text)
        if (!c.isPrint()) printable = false;
    if (printable) {
        input_->type_text(text);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AdbDeviceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts only when neither source is active, so a repeated show event does not create a second
    // one.
    if (!serial_.isEmpty() && has_adb() && !worker_ && !loop_) start_stream();
}

void AdbDeviceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A shot under way may finish, but with loop_ false it sets no timer. If the view is shown
    // again before then, that same shot carries the loop on.
    loop_ = false;
    shot_timer_.stop();
    stop_worker();
}

} // namespace hd
