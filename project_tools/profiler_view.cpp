/*
 * Shows the profiler's report as cards and runs each scan on a worker thread. reload() starts a
 * ProfilerScanThread, whose queued signals come back to show_progress() and take(); take() stores
 * the report and has draw() rebuild the cards. The workers have no parent and are tracked in one
 * process-wide set, so a scan can outlast the view that started it and still be stopped at exit.
 * That set has no lock: it is changed only on the thread that creates the views.
 */
#include "project_tools/profiler_view.h"

#include "base/number_text.h"
#include "project_tools/profiler_scan_thread.h"

#include "base/line_icons.h"
#include "base/palette.h"
#include "project_tools/view_cards.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>

namespace hd {

namespace {

// Holds each worker from just before its start until its finished handler runs. Threads here
// belong to no view, so this set is the only way to reach those whose view is gone.
QSet<ProfilerScanThread*>& live_scans() {
    static QSet<ProfilerScanThread*> scans;
    return scans;
}

} // namespace

void stop_profiler_scans(int timeout_ms) {
    // One deadline covers all the waits together: with 3000 ms, a first thread that takes 2000
    // leaves 1000 for the rest.
    const QDeadlineTimer deadline(timeout_ms);
    // All threads are flagged before the first wait, so they wind down side by side and not one
    // after another.
    for (ProfilerScanThread* t : live_scans())
        t->stop();
    // The finished handlers that remove entries are queued to this thread, which is busy here, so
    // the set does not change under the loop.
    for (ProfilerScanThread* t : live_scans())
        t->wait(deadline);
}

// A thread counts until its finished handler has run in the event loop, so the number can lag
// briefly behind the real end of a scan.
int running_profiler_scans() {
    return int(live_scans().size());
}

ProfilerView::ProfilerView(const QString& root_folder, const QString& accent_color, QWidget* parent)
    : QWidget(parent), root_(root_folder), accent_(accent_color) {
    // Runs once per process however many views are built. The queued done signal carries a Report
    // across threads, which needs the registered type, and a second run would connect another quit
    // handler.
    static const bool registered = [] {
        qRegisterMetaType<hd::profiler::Report>("hd::profiler::Report");
        // At exit no scanning thread may still run while the application object goes.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { stop_profiler_scans(); });
        return true;
    }();
    (void)registered;
    setObjectName(QStringLiteral("profilerView"));
    setAttribute(Qt::WA_StyledBackground, true);
    const CardColumn body = make_card_column(this, QStringLiteral("profilerForm"));
    QVBoxLayout* outer = body.outer;
    scroll_ = body.scroll;
    form_ = body.form;
    cards_ = body.cards;
    // The lone stretch makes the item count 1 until the first draw(); restyle() relies on that to
    // tell whether there are cards to redraw.
    cards_->addStretch(1);
    status_ = body.status;
    status_->setWordWrap(true);
    status_->setContentsMargins(14, 4, 14, 6);
    outer->addWidget(status_);
    restyle();
    reload();
}

ProfilerView::~ProfilerView() {
    // The scan is told to end and left to finish on its own thread; its report goes nowhere.
    if (worker_) {
        // Cuts only the connections to this view. The finished handler has the thread itself as
        // its context, so it still runs and frees the worker.
        disconnect(worker_, nullptr, this, nullptr);
        worker_->stop();
    }
}

void ProfilerView::reload() {
    // A Refresh click during a scan does nothing, so one view never has two scans reporting to it.
    if (worker_) return;
    status_->setText(QStringLiteral("Scanning…"));
    // Created without a parent: a parented thread would be destroyed with the view, perhaps while
    // still running, which Qt treats as fatal.
    auto* t = new ProfilerScanThread(root_);
    live_scans().insert(t);
    // Both signals are emitted on the scanning thread, while widgets may only be touched on the
    // GUI thread, hence the queued connections.
    connect(t, &ProfilerScanThread::done, this, &ProfilerView::take, Qt::QueuedConnection);
    connect(t, &ProfilerScanThread::progress, this, &ProfilerView::show_progress, Qt::QueuedConnection);
    // With the worker as context this runs on the thread that created it, after run() has
    // returned. Only then may the object be deleted.
    connect(t, &QThread::finished, t, [t] {
        live_scans().remove(t);
        t->deleteLater();
    });
    worker_ = t;
    t->start(QThread::LowPriority);
}

void ProfilerView::show_progress(long long files) {
    // Once take() has cleared the worker, a count must not replace the summary that draw() wrote.
    if (worker_) status_->setText(QStringLiteral("Scanning… %1 files so far").arg(with_commas(files)));
}

void ProfilerView::take(const profiler::Report& r) {
    // Disconnecting needs the pointer, so it comes before the clear. Clearing it here, not at the
    // thread's end, lets Refresh start a new scan at once and makes scanning() false before
    // reloaded is emitted.
    if (worker_) disconnect(worker_, nullptr, this, nullptr);
    worker_.clear();
    report_ = r;
    draw();
    emit reloaded();
}

void ProfilerView::draw() {
    // takeAt() hands over the layout item, so it is deleted here; the stretch has no widget. Cards
    // are hidden first because deleteLater() acts only back in the event loop, and old and new
    // would otherwise show together.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    cards_->addWidget(header_card());
    cards_->addWidget(files_card());
    cards_->addWidget(findings_card());
    cards_->addStretch(1);
    QStringList parts = {QStringLiteral("%1 files scanned").arg(with_commas(report_.total_files)),
                         QStringLiteral("%1 lines").arg(with_commas(report_.total_lines)),
                         QStringLiteral("~%1 tokens").arg(with_commas(report_.total_tokens))};
    if (report_.capped)
        parts << QStringLiteral("stopped early — the project is larger than this scan covers");
    status_->setText(QStringLiteral("  ") + parts.join(QStringLiteral("   ·   ")));
}

QWidget* ProfilerView::header_card() {
    Card card = make_card(form_);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* pic = new QLabel(card.frame);
    // The pixmap is drawn in the accent colour, which a style sheet cannot change later; a new
    // accent therefore needs a full draw().
    pic->setPixmap(line_icon(QStringLiteral("profiler"), 15, accent_));
    pic->setObjectName(QStringLiteral("headicon"));
    row->addWidget(pic);
    row->addWidget(styled_label(QStringLiteral("Profiler"), QStringLiteral("bigtitle"), card.frame));
    row->addStretch(1);
    QPushButton* refresh = view_button(QStringLiteral("Refresh"), QStringLiteral("ghost"),
                                       QStringLiteral("Scan the project again"), card.frame);
    connect(refresh, &QPushButton::clicked, this, &ProfilerView::reload);
    row->addWidget(refresh);
    card.column->addLayout(row);
    card.column->addWidget(styled_label(
        QStringLiteral(
            "Files worth splitting up before an agent loads them whole, and lines that look like a hardcoded "
            "secret or a risky call. Both are heuristics — worth a look, not a verdict."),
        QStringLiteral("dim"), card.frame, true));
    return card.frame;
}

QWidget* ProfilerView::files_card() {
    const auto& files = report_.files;
    Card card = make_card(form_, QStringLiteral("Large files (%1)").arg(files.size()),
                          QStringLiteral("file-code"), accent_);
    // The text can quote the default threshold because the scan thread leaves that option
    // untouched.
    if (files.empty()) {
        card.column->addWidget(
            styled_label(QStringLiteral("Nothing over %1 lines.").arg(profiler::DEFAULT_LINE_THRESHOLD),
                         QStringLiteral("dim"), card.frame));
        return card.frame;
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    // The report lists the longest files first, so the cap drops the shortest. With 230 files, 150
    // get a row and the last line says 80 more.
    const int shown = std::min<int>(int(files.size()), ROW_CAP);
    for (int i = 0; i < shown; ++i) {
        const profiler::FileStat& f = files[size_t(i)];
        QLabel* path = styled_label(middle_clip(f.path, 56), QStringLiteral("fieldlabel"), card.frame);
        path->setToolTip(f.path);
        grid->addWidget(path, i, 0);
        grid->addWidget(
            styled_label(QStringLiteral("%1 lines · %2 · ~%3 tokens")
                             .arg(with_commas(f.lines), human_size(f.size), with_commas(f.tokens)),
                         QStringLiteral("note"), card.frame),
            i, 1);
        QPushButton* open = view_button(QStringLiteral("Open"), QStringLiteral("ghost"),
                                        QStringLiteral("Open ") + f.path, card.frame);
        // The lambda captures the path by value, since the next scan replaces the report that f
        // refers to.
        const QString absolute = QDir(root_).filePath(f.path);
        connect(open, &QPushButton::clicked, this, [this, absolute] { emit openRequested(absolute, 0); });
        grid->addWidget(open, i, 2);
    }
    card.column->addLayout(grid);
    if (int(files.size()) > ROW_CAP)
        card.column->addWidget(styled_label(QStringLiteral("…and %1 more.").arg(int(files.size()) - ROW_CAP),
                                            QStringLiteral("note"), card.frame));
    return card.frame;
}

QWidget* ProfilerView::findings_card() {
    const auto& findings = report_.findings;
    Card card = make_card(form_, QStringLiteral("Possible security issues (%1)").arg(findings.size()),
                          QStringLiteral("shield"), accent_);
    if (findings.empty()) {
        card.column->addWidget(styled_label(
            QStringLiteral(
                "Nothing flagged. This checks for common patterns — hardcoded keys, eval of dynamic input, "
                "disabled TLS checks and the like — not a full audit."),
            QStringLiteral("dim"), card.frame, true));
        return card.frame;
    }
    auto* list = new QVBoxLayout;
    list->setSpacing(8);
    // Findings keep the order of the walk, so the cap cuts those found last, whatever their rule.
    const int shown = std::min<int>(int(findings.size()), ROW_CAP);
    for (int i = 0; i < shown; ++i) {
        const profiler::Finding& f = findings[size_t(i)];
        auto* box = new QFrame(card.frame);
        box->setObjectName(QStringLiteral("finding"));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(styled_label(f.rule, QStringLiteral("factvalue"), box));
        QLabel* where =
            styled_label(QStringLiteral("%1:%2").arg(f.path).arg(f.line), QStringLiteral("note"), box);
        where->setToolTip(f.path);
        top->addWidget(where);
        top->addStretch(1);
        QPushButton* open = view_button(QStringLiteral("Open"), QStringLiteral("ghost"),
                                        QStringLiteral("Open ") + f.path, box);
        const QString absolute = QDir(root_).filePath(f.path);
        const int line = int(f.line);
        connect(open, &QPushButton::clicked, this,
                [this, absolute, line] { emit openRequested(absolute, line); });
        top->addWidget(open);
        column->addLayout(top);
        // Only hard-coded secrets carry a snippet, already redacted by the scan; other rules show
        // the bare hint.
        const QString hint = f.snippet.isEmpty()
                                 ? f.hint
                                 : f.hint + QStringLiteral(" (matched: ") + f.snippet + QLatin1Char(')');
        column->addWidget(styled_label(hint, QStringLiteral("note"), box, true));
        list->addWidget(box);
    }
    card.column->addLayout(list);
    if (int(findings.size()) > ROW_CAP)
        card.column->addWidget(
            styled_label(QStringLiteral("…and %1 more.").arg(int(findings.size()) - ROW_CAP),
                         QStringLiteral("note"), card.frame));
    return card.frame;
}

void ProfilerView::restyle(const QString& new_accent) {
    // An empty accent means keep the current one and only reapply the theme's colours.
    if (!new_accent.isEmpty()) accent_ = new_accent;
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral(
            "QWidget#profilerView, QWidget#profilerForm, QScrollArea { background: %1; border: none; }"
            "QFrame#finding { background: %2; border: 1px solid %3; border-radius: 5px; }"
            "QLabel#factvalue { color: %4; font-size: 11px; font-weight: 600; }"
            "QLabel#status { color: %5; font-size: 11px; background: transparent; }")
            .arg(c.SURFACE_TERM, c.SURFACE_CHROME, c.BORDER, c.TEXT, c.TEXT_MUTED) +
        view_base_qss(accent_) + view_scrollbar_qss(false));
    // The icons carry the accent: draw the form again with it once it has a report.
    if (!new_accent.isEmpty() && cards_->count() > 1) draw();
}

} // namespace hd
