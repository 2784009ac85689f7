// The history page: the scan on the thread pool, the list of sections and rows, and search.
#include "chat/history_view.h"

#include "agent_cli/claude_status.h"
#include "base/background_work.h"
#include "base/palette.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>

namespace hd {

QString history_age(double mtime, double now) {
    // A time in the future, as from a clock that was set back, is clamped to 0 and reads "0m ago".
    const long long secs = std::max<long long>(0, static_cast<long long>(std::floor(now - mtime)));
    if (secs < 3600) return QStringLiteral("%1m ago").arg(secs / 60);
    if (secs < 86400) return QStringLiteral("%1h ago").arg(secs / 3600);
    // Each step rounds down: 13 days is "1w ago", 59 days "8w ago", 60 days "2mo ago". A month
    // counts as 30 days and there is no unit for years, so 365 days is "12mo ago".
    const long long days = secs / 86400;
    if (days < 7) return QStringLiteral("%1d ago").arg(days);
    if (days < 60) return QStringLiteral("%1w ago").arg(days / 7);
    return QStringLiteral("%1mo ago").arg(days / 30);
}

// Works on the dash-separated pieces of the id. "claude-sonnet-4-5-" plus an eight-digit suffix
// leaves sonnet, 4 and 5, which gives "Sonnet 4.5".
QString history_model_short(const QString& model_id) {
    QStringList pieces;
    for (const QString& piece : model_id.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        if (piece != QLatin1String("claude")) pieces << piece;
    static const QRegularExpression date(QStringLiteral("^[0-9]{8}$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The eight-digit piece has to go before the version is gathered, as it would otherwise pass
    // the digits test and end up in the version.
    if (!pieces.isEmpty() && date.match(pieces.last()).hasMatch()) pieces.removeLast();
    QString family;
    for (const QString& piece : pieces)
        if (piece == QLatin1String("opus") || piece == QLatin1String("sonnet") ||
            piece == QLatin1String("haiku") || piece == QLatin1String("fable")) {
            family = piece;
            break;
        }
    if (family.isEmpty()) return {};
    // Number pieces count on either side of the family name, so "claude-3-5-haiku" gives "Haiku
    // 3.5".
    QStringList version;
    for (const QString& piece : pieces)
        if (digits.match(piece).hasMatch()) version << piece;
    // Without any number the join is empty, and trimmed removes the space left after the family
    // name.
    return (family.left(1).toUpper() + family.mid(1) + QLatin1Char(' ') + version.join(QLatin1Char('.')))
        .trimmed();
}

QString with_thousands(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    // Commas go in from the right, so an insertion never shifts the positions still to come. For
    // 1234567 they go in at 4 and then 1; for 123456 at 3, and the loop stops at 0 without a
    // leading comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// ---- a row ----------------------------------------------------------------------------------

namespace {

// "<age> · <n> turns · <model>".
QString meta_text(const Conversation& item, double now) {
    const QString turns = QStringLiteral("%1 turn%2").arg(item.turns).arg(item.turns == 1 ? "" : "s");
    QStringList bits{history_age(item.mtime, now), turns};
    const QString model = history_model_short(item.model);
    // An unknown model is left out altogether, so no separator dangles at the end.
    if (!model.isEmpty()) bits << model;
    return bits.join(QStringLiteral(" \u00b7 "));
}

// Whether two readings list the same conversations with the same figures, in the same order.
bool same_listing(const QList<Conversation>& a, const QList<Conversation>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Conversation& x = a[i];
        const Conversation& y = b[i];
        // These are the values a row shows, plus the id it emits. A field added to the row belongs
        // here too, or a reading that changes nothing else would leave the old value on screen.
        if (x.session_id != y.session_id || x.mtime != y.mtime || x.turns != y.turns ||
            x.context != y.context || x.output != y.output || x.title != y.title || x.model != y.model)
            return false;
    }
    return true;
}

// Grouping is compared as well as content: a renamed section, or a conversation that moved to
// another one, counts as a change.
bool same_sections(const QList<Section>& a, const QList<Section>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || !same_listing(a[i].items, b[i].items)) return false;
    return true;
}

} // namespace

HistoryRow::HistoryRow(const Conversation& conversation, const QString& accent_hex, double now,
                       QWidget* parent)
    : QFrame(parent), item_(conversation), accent_(accent_hex) {
    // The style sheet in restyle selects by these object names, so renaming one here without the
    // other drops its styling.
    setObjectName(QStringLiteral("historyRow"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 7, 10, 7);
    column->setSpacing(2);
    title_ = new QLabel(item_.title.isEmpty() ? QStringLiteral("(untitled)") : item_.title, this);
    title_->setObjectName(QStringLiteral("historyTitle"));
    // The user's own words: a message holding markup or an entity shows exactly as typed.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(false);
    // With no text interaction the label lets mouse events through to the row, so a click on the
    // title counts as a click on the row.
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    column->addWidget(title_);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const QString turns = QStringLiteral("%1 turn%2").arg(item_.turns).arg(item_.turns == 1 ? "" : "s");
    meta_ = new QLabel(meta_text(item_, now), this);
    meta_->setObjectName(QStringLiteral("historyMeta"));
    meta_->setTextFormat(Qt::PlainText);
    // The stretch gives this label all spare width and keeps the token figures at the right edge.
    line->addWidget(meta_, 1);
    tokens_ = new QLabel(
        QStringLiteral("%1 ctx \u00b7 %2 out").arg(fmt_tokens(item_.context), fmt_tokens(item_.output)),
        this);
    tokens_->setObjectName(QStringLiteral("historyTokens"));
    tokens_->setTextFormat(Qt::PlainText);
    // The tooltip spells out the exact counts for which the label uses fmt_tokens.
    tokens_->setToolTip(
        QStringLiteral("%1 tokens of context at the last turn \u2014 what resuming this conversation "
                       "re-sends before it can answer.\n\n%2 tokens generated across %3.")
            .arg(with_thousands(item_.context), with_thousands(item_.output), turns));
    line->addWidget(tokens_);
    column->addLayout(line);
    restyle();
}

void HistoryRow::show_age(double now) {
    const QString text = meta_text(item_, now);
    // The age moves in whole minutes at its finest, so many calls find the same text; skipping
    // those avoids a needless layout pass.
    if (text != meta_->text()) meta_->setText(text);
}

void HistoryRow::set_accent(const QString& accent) {
    accent_ = accent;
    restyle();
}

void HistoryRow::restyle() {
    const Colors& c = colors();
    // The selectors name the row because QLabel is itself a QFrame: a bare QFrame rule would give
    // the labels inside the row its border and background too.
    setStyleSheet(
        QStringLiteral("QFrame#historyRow { background: %1; border: 1px solid %2; border-radius: 6px; }"
                       "QFrame#historyRow:hover { background: %3; border-color: %4; }"
                       "QLabel#historyTitle { color: %5; font-size: 12px; background: transparent;"
                       " border: none; }"
                       "QLabel#historyMeta { color: %6; font-size: 10px; background: transparent;"
                       " border: none; }"
                       "QLabel#historyTokens { color: %7; font-size: 10px; background: transparent;"
                       " border: none; }")
            .arg(c.SURFACE_CHROME, c.BORDER, c.SURFACE_HOVER, accent_, c.TEXT, c.TEXT_MUTED, c.TEXT_DIM));
}

void HistoryRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Accepting the press makes the row receive the matching release. Left to the base class,
        // the press would be ignored and passed on to the parent, and no click would follow.
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void HistoryRow::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the row opens it: a press dragged away cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(item_.session_id);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// ---- the view -------------------------------------------------------------------------------

HistoryView::HistoryView(const QString& accent_hex, const QString& folder, QWidget* parent)
    : QWidget(parent), accent_(accent_hex), project_path_(folder) {
    setObjectName(QStringLiteral("historyView"));
    // A QWidget subclass does not paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setPlaceholderText(QStringLiteral("Search past conversations"));
    search_->setClearButtonEnabled(true);
    new_btn_ = new QPushButton(QStringLiteral("New chat"), this);
    new_btn_->setObjectName(QStringLiteral("historyNew"));
    new_btn_->setCursor(Qt::PointingHandCursor);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    body_ = new QWidget();
    body_col_ = new QVBoxLayout(body_);
    body_col_->setContentsMargins(10, 0, 10, 10);
    body_col_->setSpacing(6);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("historyScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which is what makes it workable to switch the
    // horizontal scroll bar off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(body_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(10, 10, 10, 6);
    top->setSpacing(6);
    top->addWidget(search_, 1);
    top->addWidget(new_btn_);
    column->addLayout(top);
    column->addWidget(scroll_, 1);

    // Typing filters the conversations already held in items_; it starts no scan.
    connect(search_, &QLineEdit::textChanged, this, &HistoryView::rebuild);
    connect(new_btn_, &QPushButton::clicked, this, &HistoryView::started);
    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    follow_.setInterval(FOLLOW_MS);
    connect(&follow_, &QTimer::timeout, this, &HistoryView::refresh);
    restyle();
}

double HistoryView::now() const {
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // This does not read at once: the first tick comes a full interval later, so an immediate
    // reading takes a call to refresh.
    follow_.start();
}

void HistoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stopping the timer prevents new scans while hidden; one already under way still delivers its
    // result.
    follow_.stop();
}

void HistoryView::refresh() {
    if (scanning_) return; // the running scan's result is what the view will show
    // Set before the placeholder goes up and held until take_result, so at most one scan runs and
    // rebuild can tell "still reading" from "nothing found".
    scanning_ = true;
    ++scans_;
    // The placeholder appears only when there is nothing to show; a later reading leaves the
    // present rows up while it runs.
    if (items_.isEmpty()) placeholder(QStringLiteral("Reading past conversations\u2026"));
    // Everything the worker needs is a value taken here, on the UI thread.
    const std::optional<SessionScope> scope = scope_of ? scope_of() : std::nullopt;
    const QString folder = project_path_;
    // The cache is lent to the scan and comes back through take_result. The shared pointer lets
    // both lambdas hold it, and since scanning_ bars a second scan, nothing else uses it in
    // between.
    auto cache = std::make_shared<ScanCache>(std::move(cache_));
    // A moved-from object has unspecified contents, so the member is put back to a known empty
    // state.
    cache_ = {};
    run_in_background(
        this,
        [folder, scope, cache] {
            // The scope filter comes before the grouping, so sections and their counts cover just
            // the conversations this panel may see. The worker captures values and no pointer to
            // the view.
            QList<Conversation> items = mine_only(scan(folder, cache.get()), scope);
            QList<Section> sections = group(items);
            return std::make_pair(std::move(items), std::move(sections));
        },
        [this, cache](std::pair<QList<Conversation>, QList<Section>> result) {
            take_result(std::move(result.first), std::move(result.second), std::move(*cache));
        });
}

void HistoryView::take_result(QList<Conversation> items, QList<Section> sections, ScanCache cache) {
    // Cleared before rebuild is called: with the flag still set and an empty result, rebuild would
    // return early and leave the reading placeholder up for good.
    scanning_ = false;
    // Compared before the moves below replace the old lists. An empty old list never counts as
    // unchanged, so a first scan that finds nothing still swaps the reading placeholder for the
    // "no conversations" one.
    const bool unchanged =
        !items_.isEmpty() && same_listing(items_, items) && same_sections(sections_, sections);
    items_ = std::move(items);
    sections_ = std::move(sections);
    cache_ = std::move(cache);
    if (unchanged) {
        // The rows stay where the user has them (scrolled, under the pointer); only time moved.
        const double at = now();
        for (HistoryRow* row : body_->findChildren<HistoryRow*>())
            row->show_age(at);
    } else {
        QScrollBar* bar = scroll_->verticalScrollBar();
        // Read before rebuild, because emptying the list shrinks the scroll range and with it the
        // value. If the new list is shorter, setValue clamps to its end; with the bar as context,
        // the call is dropped if the bar is gone by then.
        const int kept = bar->value();
        rebuild();
        // Laid out anew once the event loop runs; the place in the list is taken up again then.
        QTimer::singleShot(0, bar, [bar, kept] { bar->setValue(kept); });
    }
    // Emitted after each scan, also when nothing changed, and once the rows are up to date.
    emit scanned(items_, sections_);
}

void HistoryView::clear_list() {
    // takeAt hands over the layout entry but not its widget, so the two are disposed of
    // separately; a stretch entry has no widget.
    while (QLayoutItem* entry = body_col_->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            // Deletion waits for the event loop, so the widget is hidden now to keep it from
            // showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
}

void HistoryView::placeholder(const QString& text) {
    // Clears the list itself, so it can be called over rows or over another placeholder.
    clear_list();
    auto* label = new QLabel(text, body_);
    label->setTextFormat(Qt::PlainText); // it may quote the search as typed
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("historyPlaceholder"));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: 12px; background: transparent; padding: 24px; }")
            .arg(colors().TEXT_MUTED));
    body_col_->addWidget(label);
    body_col_->addStretch(1);
}

// Appends at the end of the layout, as add_row does, so a heading has to be added before the rows
// that belong under it.
void HistoryView::heading(const QString& label, qsizetype count) {
    auto* head = new QLabel(QStringLiteral("%1  (%2)").arg(label).arg(count), body_);
    head->setObjectName(QStringLiteral("historyHeading"));
    head->setTextFormat(Qt::PlainText); // subjects are words from the messages
    head->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 10px; font-weight: 600; background: "
                                       "transparent; padding: 10px 2px 0px 2px; }")
                            .arg(colors().TEXT_DIM));
    body_col_->addWidget(head);
}

void HistoryView::add_row(const Conversation& item) {
    auto* row = new HistoryRow(item, accent_, now(), body_);
    // Signal to signal: the row's session id passes straight on as opened.
    connect(row, &HistoryRow::clicked, this, &HistoryView::opened);
    body_col_->addWidget(row);
}

void HistoryView::rebuild() {
    // A search of nothing but spaces trims to empty and shows the sections.
    const QString query = search_->text().trimmed();
    if (scanning_ && items_.isEmpty()) return; // the reading placeholder stays
    if (items_.isEmpty()) {
        placeholder(QStringLiteral(
            "No past conversations in this project yet.\n\nSend a message below to start one."));
        return;
    }
    clear_list();
    if (!query.isEmpty()) {
        // Matches form one flat list under a single heading; the subject sections are left out
        // while a search is active.
        const QList<Conversation> found = hd::search(items_, query);
        if (found.isEmpty()) {
            placeholder(QStringLiteral("Nothing matching \u201c%1\u201d.").arg(query));
            // Returns before the final stretch because placeholder has already added its own.
            return;
        }
        heading(QStringLiteral("Matches"), found.size());
        for (const Conversation& item : found)
            add_row(item);
    } else {
        for (const Section& section : sections_) {
            heading(section.label, section.items.size());
            for (const Conversation& item : section.items)
                add_row(item);
        }
    }
    // Takes up the space left over, so a short list stays at the top instead of spreading over the
    // page.
    body_col_->addStretch(1);
}

void HistoryView::set_accent(const QString& accent) {
    accent_ = accent;
    restyle();
}

void HistoryView::focus_search() {
    search_->setFocus(Qt::OtherFocusReason);
}

void HistoryView::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("QWidget#historyView { background: %1; }").arg(c.SURFACE_TERM));
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: "
                       "5px; padding: 5px 8px; font-size: 12px; }"
                       "QLineEdit:focus { border-color: %4; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, accent_));
    new_btn_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                           "border-radius: 5px; padding: 5px 10px; font-size: 11px; }"
                                           "QPushButton:hover { background: %4; border-color: %5; }")
                                .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, accent_));
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea#historyScroll { background: transparent; border: none; }"));
    // Without a selector this also reaches the widgets inside; rows, headings and placeholders
    // carry sheets of their own, which take precedence.
    body_->setStyleSheet(QStringLiteral("background: transparent;"));
    for (HistoryRow* row : body_->findChildren<HistoryRow*>()) {
        // set_accent restyles the row as well, so this call also brings it the current palette
        // when only that has changed.
        row->set_accent(accent_);
    }
}

} // namespace hd
