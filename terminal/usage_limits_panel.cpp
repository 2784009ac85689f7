/*
 * Shows the account and usage limits of the selected agent and lets the user switch agents or ask
 * for a refresh. The setters store data for both agents but draw only for the one on display, so
 * set_agent can redraw from what is already held. A timer repeats the drawing because reset times
 * are judged against the current clock. The refresh cycle runs from start_refresh, which emits
 * refreshRequested, to live_finished, with the disabled button marking a request in progress.
 */
#include "terminal/usage_limits_panel.h"

#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "terminal/limit_row.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {
namespace {

// These two overloads reduce each agent's own limit type to the common LimitFigures that the rows
// take. A missing limit stays missing rather than turning into zero percent.
std::optional<LimitFigures> figures(const std::optional<Limit>& limit) {
    if (!limit) return std::nullopt;
    return LimitFigures{limit->percent, limit->resets_at};
}

std::optional<LimitFigures> figures(const std::optional<codex::Limit>& limit) {
    if (!limit) return std::nullopt;
    return LimitFigures{limit->percent, limit->resets_at};
}

// Sets only the text format; the muted or stronger look is applied by restyle(), which therefore
// has to run before the label is seen.
QLabel* muted_line(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

UsageLimitsPanel::UsageLimitsPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("UsageLimitsPanel"));
    setFixedWidth(230);
    // Has to be set before restyle() and set_agent() run below, since both can call clock_ and
    // calling an empty std::function throws.
    clock_ = [] { return QDateTime::currentDateTime(); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 10);
    column->setSpacing(6);

    agent_btn_ = new QToolButton(this);
    agent_btn_->setCursor(Qt::PointingHandCursor);
    connect(agent_btn_, &QToolButton::clicked, this, &UsageLimitsPanel::open_menu);
    column->addWidget(agent_btn_, 0, Qt::AlignLeft);
    column->addSpacing(2);

    name_ = muted_line(this);
    email_ = muted_line(this);
    column->addWidget(name_);
    column->addWidget(email_);
    column->addSpacing(4);

    auto* title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(4);
    title_ = new QLabel(this);
    refresh_ = new QPushButton(this);
    refresh_->setCursor(Qt::PointingHandCursor);
    refresh_->setFixedSize(18, 18);
    refresh_->setIconSize(QSize(11, 11));
    refresh_->setToolTip(tr(REFRESH_TOOLTIP));
    connect(refresh_, &QPushButton::clicked, this, &UsageLimitsPanel::start_refresh);
    title_row->addWidget(title_);
    title_row->addStretch(1);
    title_row->addWidget(refresh_);
    column->addLayout(title_row);

    five_ =
        new LimitRow(QStringLiteral("5h"), QString::fromLatin1(CLAUDE_ACCENT), 5, DivisionUnit::Hour, this);
    seven_ =
        new LimitRow(QStringLiteral("7d"), QString::fromLatin1(CLAUDE_ACCENT), 7, DivisionUnit::Day, this);
    // The Codex rows start with a dash and no divisions because their window lengths arrive with
    // the data; set_codex_limits fills in the tag.
    primary_ =
        new LimitRow(QStringLiteral("—"), QString::fromLatin1(CODEX_ACCENT), 0, DivisionUnit::None, this);
    secondary_ =
        new LimitRow(QStringLiteral("—"), QString::fromLatin1(CODEX_ACCENT), 0, DivisionUnit::None, this);
    for (LimitRow* row : {five_, seven_, primary_, secondary_})
        column->addWidget(row);

    empty_ = muted_line(this);
    empty_->setWordWrap(true);
    empty_->hide();
    note_ = muted_line(this);
    note_->hide();
    column->addWidget(empty_);
    column->addWidget(note_);

    timer_ = new QTimer(this);
    timer_->setInterval(REDRAW_MS);
    connect(timer_, &QTimer::timeout, this, &UsageLimitsPanel::redraw_limits);
    timer_->start();

    // restyle() needs every widget above to exist. set_agent() then fills in the texts and decides
    // which rows are visible.
    restyle();
    set_agent(agent_);
}

// agent_ is assigned first because claude_shown() and the helpers called below read it. The other
// agent's rows are hidden here, since the limit setters touch only their own rows. Passing the
// stored limits back through the setter redraws them without new data. Nothing is saved or
// emitted, which keeps this usable for changes that come from outside.
void UsageLimitsPanel::set_agent(const QString& agent) {
    agent_ = normalize_agent(agent);
    agent_btn_->setText(agent_button_text(agent_));
    agent_btn_->setToolTip(tr(AGENT_TOOLTIP));
    style_agent_button();
    style_title();
    // Only Claude has a refresh button. Hiding it does not change its enabled state, so a refresh
    // under way is still recognised after switching away and back.
    refresh_->setVisible(claude_shown());
    update_note();
    if (claude_shown()) {
        primary_->hide();
        secondary_->hide();
        set_limits(claude_limits_);
    } else {
        five_->hide();
        seven_->hide();
        set_codex_limits(codex_limits_);
    }
    draw_account();
}

void UsageLimitsPanel::open_menu() {
    QMenu menu(this);
    const Colors& c = colors();
    menu.setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px;"
                                      " font-size: 12px; }"
                                      "QMenu::item { padding: 5px 20px 5px 10px; border-radius: 3px; }"
                                      "QMenu::item:selected { background: %4; }")
                           .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER));
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (const AgentCli& cli : AGENT_CLIS) {
        QAction* action = menu.addAction(cli.label);
        action->setCheckable(true);
        action->setChecked(agent_ == cli.name);
        // The action carries the agent's name as data, so the displayed label can differ from the
        // value that is stored.
        action->setData(QString(cli.name));
        group->addAction(action);
    }
    // exec blocks until the menu closes and returns null if it was dismissed. The action belongs
    // to the local menu, so its data is read before this method ends.
    if (QAction* picked = menu.exec(agent_btn_->mapToGlobal(agent_btn_->rect().bottomLeft())))
        pick_agent(picked->data().toString());
}

// Picking the agent already shown does nothing. Otherwise the panel and the program-wide setting
// are both updated before agentChanged goes out, so a listener that reads either sees the new
// agent.
void UsageLimitsPanel::pick_agent(const QString& agent) {
    const QString value = normalize_agent(agent);
    if (value == agent_) return;
    set_agent(value);
    // The choice holds for the whole program and the next start.
    set_active_agent(value);
    emit agentChanged(value);
}

void UsageLimitsPanel::draw_account() {
    const auto [first, second] = account_lines(claude_shown() ? claude_account_ : codex_account_);
    name_->setText(first);
    email_->setText(second);
}

// An empty account is information too: account_known_ becomes true either way, which lets
// no_plan() tell "not signed in to a plan" from "not told yet". The limits are redrawn because the
// wording of the empty line depends on no_plan().
void UsageLimitsPanel::set_account(const std::optional<Account>& account) {
    claude_account_ = account;
    account_known_ = true;
    if (!claude_shown()) return;
    draw_account();
    set_limits(claude_limits_);
    // A failure note may have been set before it was known that there is no plan. It is taken back
    // here, as the empty line now explains the situation.
    if (no_plan() && note_->text() == tr(FETCH_FAILED_TEXT)) {
        note_->clear();
        update_note();
    }
}

void UsageLimitsPanel::set_codex_account(const std::optional<Account>& account) {
    codex_account_ = account;
    if (!claude_shown()) draw_account();
}

// The value is stored before the visibility check, so limits that arrive while Codex is shown
// appear on switching back.
void UsageLimitsPanel::set_limits(const std::optional<UsageLimits>& limits) {
    claude_limits_ = limits;
    if (!claude_shown()) return;
    // One known window is enough to show both rows; the missing one is passed on as an empty
    // value. Only when neither is known does the empty line replace them.
    const bool has = limits && (limits->five_hour || limits->seven_day);
    five_->setVisible(has);
    seven_->setVisible(has);
    empty_->setText(no_plan() ? tr(NO_PLAN_TEXT) : tr(CLAUDE_EMPTY_TEXT));
    empty_->setVisible(!has);
    if (!has) return;
    const QDateTime now = clock_();
    five_->show_limit(figures(limits->five_hour), now);
    seven_->show_limit(figures(limits->seven_day), now);
}

// Unlike the Claude pair, each Codex row is shown only if its own limit is present, so a single
// row can appear alone.
void UsageLimitsPanel::set_codex_limits(const std::optional<codex::UsageLimits>& limits) {
    codex_limits_ = limits;
    if (claude_shown()) return;
    const bool has = limits && (limits->primary || limits->secondary);
    primary_->setVisible(has && limits->primary);
    secondary_->setVisible(has && limits->secondary);
    empty_->setText(tr(CODEX_EMPTY_TEXT));
    empty_->setVisible(!has);
    // Past this point limits is known to hold a value, which the dereferences below rely on.
    if (!has) return;
    const QDateTime now = clock_();
    const auto show = [&](LimitRow* row, const std::optional<codex::Limit>& limit, const QString& fallback) {
        if (!limit) return;
        // The tag comes from the reported window length. A length of zero or less means it is
        // unknown, and the row is then called "primary" or "secondary".
        row->set_tag(limit->window_minutes > 0 ? codex::fmt_window(limit->window_minutes) : fallback);
        row->show_limit(figures(limit), now);
    };
    show(primary_, limits->primary, QStringLiteral("primary"));
    show(secondary_, limits->secondary, QStringLiteral("secondary"));
}

// Both setters are called without asking which agent is shown, because the one for the hidden
// agent returns before drawing.
void UsageLimitsPanel::redraw_limits() {
    set_limits(claude_limits_);
    set_codex_limits(codex_limits_);
}

// Disabling the button blocks a second request and is also the flag live_finished() tests. It has
// to happen before the signal, or a listener that answers at once would find the button enabled
// and its result would be ignored.
void UsageLimitsPanel::start_refresh() {
    refresh_->setEnabled(false);
    draw_refresh_icon();
    note_->setText(tr(FETCHING_TEXT));
    update_note();
    emit refreshRequested();
}

void UsageLimitsPanel::live_finished(bool ok) {
    // Timed queries end here too; only the one the button asked for touches the button and note.
    if (refresh_->isEnabled()) return;
    refresh_->setEnabled(true);
    draw_refresh_icon();
    // Without a plan there is nothing to fetch: the empty line says so instead of a failure.
    note_->setText(ok || no_plan() ? QString() : tr(FETCH_FAILED_TEXT));
    update_note();
}

// The note's text survives while Codex is shown and reappears with Claude. Call this after every
// change to the text or the agent.
void UsageLimitsPanel::update_note() {
    note_->setVisible(claude_shown() && !note_->text().isEmpty());
}

// The colour follows the enabled state: muted when idle, accented during a refresh. It is not
// updated automatically, so each change of that state needs a call.
void UsageLimitsPanel::draw_refresh_icon() {
    const QString colour = refresh_->isEnabled() ? colors().TEXT_MUTED : QString::fromLatin1(CLAUDE_ACCENT);
    refresh_->setIcon(QIcon(line_icon(QStringLiteral("refresh"), 11, colour)));
}

void UsageLimitsPanel::style_agent_button() {
    agent_btn_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                       " border-radius: 4px; padding: 4px 8px; font-size: 11px;"
                       " font-weight: 600; }"
                       "QToolButton:hover { background: %4; }")
            .arg(agent_accent(agent_), colors().SURFACE_CHROME, colors().BORDER, colors().SURFACE_HOVER));
}

void UsageLimitsPanel::style_title() {
    title_->setText(usage_title(agent_));
    title_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 9px; font-weight: 700;"
                       " letter-spacing: 1px;")
            .arg(agent_accent(agent_)));
}

// Rebuilds every style that contains a palette colour, so it must run again after a palette
// change. The refresh icon is redrawn as well because its colour is part of the image, out of a
// style sheet's reach.
void UsageLimitsPanel::restyle() {
    const Colors& c = colors();
    setStyleSheet(QStringLiteral("#UsageLimitsPanel { background: %1; border: none; border-top: 1px solid %2;"
                                 " border-right: 1px solid %2; }")
                      .arg(c.SURFACE_SIDEBAR, c.BORDER));
    name_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 12px; font-weight: 600;").arg(c.TEXT));
    const QString muted =
        QStringLiteral("background: transparent; color: %1; font-size: 10px;").arg(c.TEXT_MUTED);
    email_->setStyleSheet(muted);
    empty_->setStyleSheet(muted);
    note_->setStyleSheet(muted);
    refresh_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 3px; }"
                       "QPushButton:hover { background: %1; }"
                       "QPushButton:disabled { background: transparent; }")
            .arg(c.SURFACE_HOVER));
    draw_refresh_icon();
    const QDateTime now = clock_();
    for (LimitRow* row : {five_, seven_, primary_, secondary_})
        row->restyle(now);
    style_agent_button();
    style_title();
}

} // namespace hd
