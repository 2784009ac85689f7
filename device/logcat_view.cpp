/*
 * Streams one device's log into a text box, with filters that can change at any time. A worker
 * delivers batches to take(), which stores them in received_ and queues those that pass in
 * waiting_; a timer has flush() append the queue to the text. When a filter changes, refilter()
 * rebuilds the text from received_. The worker runs only while the widget is visible and has a
 * device, so showing, hiding and a change of device or level start or stop it.
 */
#include "device/logcat_view.h"

#include "base/palette.h"
#include "base/wheel_bubble.h"
#include "device/adb.h"
#include "device/device_jobs.h"
#include "device/device_style.h"
#include "device/logcat_worker.h"
#include "device/retired_threads.h"

#include <QHBoxLayout>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace hd {

// The order counts: the constructor selects index 2 as the starting level. The letter is stored as
// the item's data and handed to the worker.
const LogLevel LOG_LEVELS[5] = {
    {"Verbose", "V"}, {"Debug", "D"}, {"Info", "I"}, {"Warn", "W"}, {"Error", "E"},
};

// The pid is read from the third field, as in "05-01 12:00:00.123 1234 1250 I Tag: text", where it
// is 1234. While pids are set, a line without a number there is hidden: "--------- beginning of
// main" has "of" in that place.
bool log_line_passes(const QString& line, const QSet<int>& pids, const QString& filter) {
    if (!pids.isEmpty()) {
        const QStringList parts =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).mid(0, 5);
        if (parts.size() < 3) return false;
        bool digits = !parts[2].isEmpty();
        for (QChar c : parts[2])
            if (!c.isDigit()) digits = false;
        if (!digits || !pids.contains(parts[2].toInt())) return false;
    }
    const QString f = filter.trimmed().toLower();
    return f.isEmpty() || line.toLower().contains(f);
}

LogcatView::LogcatView(QWidget* parent, const QString& adb)
    : QWidget(parent), adb_(adb == QLatin1String("?") ? adb_path() : adb) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->setContentsMargins(6, 4, 6, 4);
    top->setSpacing(6);
    level_ = new QComboBox(this);
    level_->setObjectName(QStringLiteral("logcatLevel"));
    for (const LogLevel& l : LOG_LEVELS)
        level_->addItem(QString::fromLatin1(l.label), QString::fromLatin1(l.letter));
    // Set before the signal is connected, so choosing the default does not run the handler.
    level_->setCurrentIndex(2);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("logcatFilter"));
    filter_->setPlaceholderText(QStringLiteral("filter text…"));
    this_app_ = new QCheckBox(QStringLiteral("This app only"), this);
    this_app_->setObjectName(QStringLiteral("logcatThisApp"));
    app_label_ = new QLabel(this);
    app_label_->setObjectName(QStringLiteral("logcatAppLabel"));
    app_label_->setTextFormat(Qt::PlainText);
    top->addWidget(level_);
    top->addWidget(filter_, 1);
    top->addWidget(this_app_);
    top->addWidget(app_label_);
    column->addLayout(top);

    auto* second = new QHBoxLayout();
    second->setContentsMargins(6, 0, 6, 4);
    pause_ = flat_button(QStringLiteral("Pause"), QStringLiteral("Stop / resume scrolling logs"), this);
    pause_->setObjectName(QStringLiteral("logcatPause"));
    pause_->setCheckable(true);
    clear_ = flat_button(QStringLiteral("Clear"), QStringLiteral("Clear the view and device buffer"), this);
    clear_->setObjectName(QStringLiteral("logcatClear"));
    autoscroll_ = new QCheckBox(QStringLiteral("Autoscroll"), this);
    autoscroll_->setObjectName(QStringLiteral("logcatAutoscroll"));
    autoscroll_->setChecked(true);
    second->addWidget(pause_);
    second->addWidget(clear_);
    second->addStretch(1);
    second->addWidget(autoscroll_);
    column->addLayout(second);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("logcatText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The box drops its oldest lines by itself once the limit is passed, so appending needs no
    // trimming of the text.
    text_->setMaximumBlockCount(MAX_LINES);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events arrive at the viewport and not at the text edit itself, so the filter has to
    // sit there.
    text_->viewport()->installEventFilter(this);
    column->addWidget(text_, 1);

    // The level is fixed when a worker is made, so a new one needs a new worker. While hidden
    // there is nothing to restart; showEvent() reads the level then.
    connect(level_, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible()) start_stream();
    });
    connect(this_app_, &QCheckBox::toggled, this, &LogcatView::on_this_app);
    connect(clear_, &QPushButton::clicked, this, &LogcatView::on_clear);
    // Typing in the filter redoes the text once the typing pauses.
    refilter_timer_.setSingleShot(true);
    // Each keystroke restarts the timer: with keys at 0, 100 and 200 ms, refilter() runs once, at
    // about 350 ms.
    refilter_timer_.setInterval(150);
    connect(&refilter_timer_, &QTimer::timeout, this, &LogcatView::refilter);
    connect(filter_, &QLineEdit::textChanged, this, [this] { refilter_timer_.start(); });
    flush_timer_.setInterval(120);
    connect(&flush_timer_, &QTimer::timeout, this, &LogcatView::flush);
    flush_timer_.start();
    restyle();
}

LogcatView::~LogcatView() {
    stop_worker();
}

// The worker is stopped before the buffers are emptied, so lines of the old device do not mix with
// the new one's. If the view is hidden, showEvent() starts the stream later.
void LogcatView::set_device(const QString& serial) {
    stop_worker();
    serial_ = serial;
    text_->clear();
    waiting_.clear();
    received_.clear();
    if (isVisible()) start_stream();
}

void LogcatView::stop() {
    stop_worker();
}

// Can be called at any time, also with no worker. worker_ is cleared first, so the view counts as
// not streaming at once, while the thread is left to retire_thread() to finish.
void LogcatView::stop_worker() {
    if (!worker_) return;
    LogcatWorker* w = worker_;
    worker_ = nullptr;
    w->disconnect(this);
    w->request_stop();
    retire_thread(w);
}

// Replaces a running worker, so there is at most one current stream. Without a device or adb the
// view just stays stopped.
void LogcatView::start_stream() {
    stop_worker();
    if (serial_.isEmpty() || adb_.isEmpty()) return;
    auto* w = new LogcatWorker(adb_, serial_, level_->currentData().toString(), this);
    worker_ = w;
    // A batch already queued can still arrive after the disconnect. Its w then no longer equals
    // worker_, and it is dropped.
    connect(w, &LogcatWorker::lines, this, [this, w](const QStringList& batch) {
        if (w == worker_) take(batch);
    });
    w->start();
}

// While paused, batches are discarded and not kept, so a later refilter() cannot show them. Lines
// that fail the filters still go into received_, as a changed filter may let them through.
void LogcatView::take(const QStringList& batch) {
    if (pause_->isChecked()) return;
    const QString f = filter_->text();
    for (const QString& l : batch) {
        received_.push_back(l);
        if (log_line_passes(l, pids_, f)) waiting_ << l;
    }
    while (received_.size() > size_t(MAX_LINES))
        received_.pop_front();
    // Lines past the view's limit would only push each other out again.
    if (waiting_.size() > MAX_LINES) waiting_ = waiting_.mid(waiting_.size() - MAX_LINES);
}

// Rebuilds the whole text from received_ with the present filters, so lines hidden before can come
// back.
void LogcatView::refilter() {
    const QString f = filter_->text();
    QStringList passing;
    for (const QString& l : received_)
        if (log_line_passes(l, pids_, f)) passing << l;
    // The waiting lines were put into received_ as well; left here, the next flush() would show
    // them a second time.
    waiting_.clear();
    text_->setPlainText(passing.join(QLatin1Char('\n')));
    if (autoscroll_->isChecked()) text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

// Appending a whole queue at once costs one update of the text instead of one for each line, which
// matters when a device logs fast.
void LogcatView::flush() {
    if (waiting_.isEmpty()) return;
    text_->appendPlainText(waiting_.join(QLatin1Char('\n')));
    waiting_.clear();
    if (autoscroll_->isChecked()) text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

// Ticking the box looks up the foreground app and its pids as a job; unticking lifts the filter at
// once. Raising app_job_ in both cases makes an answer to an earlier toggle outdated, so a slow
// lookup cannot put the filter back after the box was unticked.
void LogcatView::on_this_app(bool on) {
    const int job = ++app_job_;
    if (!on) {
        pids_.clear();
        app_label_->clear();
        refilter();
        emit settled();
        return;
    }
    const QString serial = serial_, adb = adb_;
    struct Found {
        QString package;
        QSet<int> pids;
    };
    app_label_->setText(QStringLiteral("…"));
    run_device_job(
        this,
        [serial, adb] {
            Found f;
            f.package = foreground_package(serial, adb);
            if (!f.package.isEmpty()) f.pids = pids_for_package(serial, f.package, adb);
            return f;
        },
        [this, job](Found f) {
            if (job != app_job_) return;
            if (f.package.isEmpty()) {
                app_label_->setText(QStringLiteral("no foreground app"));
                // Unticking would otherwise emit toggled and run on_this_app(false), which clears
                // the label and with it the message just set.
                const QSignalBlocker quiet(this_app_);
                this_app_->setChecked(false);
                pids_.clear();
            } else {
                pids_ = f.pids;
                app_label_->setText(f.package);
            }
            refilter();
            emit settled();
        });
}

// received_ has to go too, or the next refilter() would bring the cleared lines back. The view
// empties at once, while the device's buffer is cleared by a job whose result is not looked at.
void LogcatView::on_clear() {
    text_->clear();
    waiting_.clear();
    received_.clear();
    if (serial_.isEmpty()) return;
    const QString serial = serial_, adb = adb_;
    run_device_job(
        this,
        [serial, adb] {
            return adb_run(serial, {QStringLiteral("logcat"), QStringLiteral("-c")}, adb, 5);
        },
        [this](std::optional<QString>) { emit settled(); });
}

void LogcatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event can come while the stream is already running; the check keeps it from being
    // restarted.
    if (!serial_.isEmpty() && !worker_) start_stream();
}

void LogcatView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stop_worker();
}

// The text wraps and has no horizontal bar, so a mainly sideways wheel goes to bubble_horizontal()
// and stops here. Deltas of (30, 10) are passed on that way; (10, 30) scrolls the log as usual.
bool LogcatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel_deltas(wheel);
        if (d.x() != 0 && std::abs(d.x()) > std::abs(d.y())) {
            bubble_horizontal(text_, d.x());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LogcatView::restyle() {
    const Colors& c = colors();
    style_controls({pause_, clear_}, {filter_}, {level_});
    text_->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { color: %1; background: %2; border: none; font-family: 'DejaVu Sans Mono',"
            " monospace; font-size: 11px; }")
            .arg(c.TEXT, c.SURFACE_TERM));
    // The box itself drawn in the palette too, so an unticked one shows on a dark ground.
    const QString box = QStringLiteral("QCheckBox { %1 } QCheckBox::indicator { width: 10px; height: 10px;"
                                       " border: 1px solid %2; border-radius: 2px; background: %3; }"
                                       "QCheckBox::indicator:checked { background: %4; }")
                            .arg(label_qss(c.TEXT_DIM, 11), c.TEXT_MUTED, c.SURFACE_TERM, c.TEXT_DIM);
    this_app_->setStyleSheet(box);
    autoscroll_->setStyleSheet(box);
    app_label_->setStyleSheet(label_qss(c.TEXT_MUTED, 11));
}

} // namespace hd
