/*
 * Wraps one terminal in a docked panel and turns reports about its shell into what the user sees
 * around it. Status arrives through set_claude, set_agent_running and the terminal's
 * altScreenChanged signal; each stores its flag and ends in update_start_button, which alone
 * decides whether the start button shows. The same Claude Code state feeds the pill, the context
 * popup and the saved layout. Output goes through a tap to the dev-server watcher, whose finds
 * leave as a signal, while offer_url brings an address back to the offer bar. Clicks and drops end
 * with keyboard focus in the terminal where they type or start something.
 */
#include "terminal/terminal_panel.h"

#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/docking.h"
#include "base/keys.h"
#include "base/line_icons.h"
#include "base/palette.h"
#include "base/window_keys.h"
#include "terminal/context_popup.h"
#include "terminal/dev_server_offer.h"
#include "terminal/dev_server_watcher.h"
#include "terminal/drops.h"
#include "terminal/output_taps.h"
#include "terminal/terminal_panel_logic.h"
#include "terminal/terminal_panel_style.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace hd {
namespace {

// Drops and the title strip's drops go through the same rules as the terminal's own.
class PanelDropTarget : public TerminalDropTarget {
  public:
    explicit PanelDropTarget(Terminal* t) : term_(t) {}
    void write(const QString& text) override { term_->write(text); }
    void focus_terminal() override { term_->focus_terminal(); }
    void paste_text(const QString& text) override { term_->paste_text(text); }
    void put_at_prompt(const QString& text) override { term_->put_at_prompt(text); }
    bool bracketed_paste_mode() const override { return term_->bracketed_paste_mode(); }

  private:
    // Borrowed, not owned: type_drop builds the adapter on the stack for a single drop.
    Terminal* term_;
};

QString start_shortcut() {
    // Takes the first key bound to the action, so that binding list must not be empty.
    return shortcut_text(window_keys(WindowKey::StartAgent).first());
}

} // namespace

TerminalPanel::TerminalPanel(Terminal* terminal_widget, const QString& title_text,
                             const QString& accent_color, const QString& name, const QString& path,
                             QWidget* parent)
    : DockPanel(title_text, accent_color, parent), terminal_(terminal_widget), project_name_(name),
      project_path_(path), uid_(terminal_widget ? terminal_widget->terminal_id() : QString()) {
    cmd_btn_ = new QToolButton(this);
    cmd_btn_->setObjectName(QStringLiteral("terminalCommands"));
    cmd_btn_->setFixedSize(18, 18);
    cmd_btn_->setIconSize(QSize(11, 11));
    cmd_btn_->setCursor(Qt::PointingHandCursor);
    cmd_btn_->setFocusPolicy(Qt::NoFocus); // typing stays in the terminal
    cmd_btn_->setToolTip(tr("Saved commands — click one to run it here"));
    connect(cmd_btn_, &QToolButton::clicked, this, &TerminalPanel::show_commands_menu);

    st_claude_ = new ClickableLabel(QString(), this);
    st_claude_->setObjectName(QStringLiteral("terminalPill"));
    st_claude_->setToolTip(tr("Claude context usage — click for details"));
    connect(st_claude_, &ClickableLabel::clicked, this, [this] {
        emit activated(this);
        show_context_popup();
    });

    // Strip: icon, title (not stretched), commands button, stretch, pill, close.
    QHBoxLayout* row = strip_row();
    // With the title at factor 0, the stretch inserted after the commands button takes the spare
    // width, which keeps that button next to the title and pushes the pill to the right.
    row->setStretchFactor(title_label(), 0);
    row->insertWidget(row->indexOf(title_label()) + 1, cmd_btn_);
    row->insertStretch(row->indexOf(cmd_btn_) + 1, 1);
    add_to_strip(st_claude_);

    // A child of the terminal rather than of the panel, so it floats over the text and its
    // position is in the terminal's own coordinates.
    start_btn_ = new QPushButton(terminal_);
    start_btn_->setObjectName(QStringLiteral("terminalStart"));
    start_btn_->setCursor(Qt::PointingHandCursor);
    // A button that kept focus would take the next Space as a press: the keys go to the shell.
    start_btn_->setFocusPolicy(Qt::NoFocus);
    connect(start_btn_, &QPushButton::clicked, this, [this] {
        terminal_->focus_terminal();
        emit agentRequested(this);
    });
    set_agent_label(get_active_agent());
    connect(terminal_, &Terminal::altScreenChanged, this, [this](bool on) {
        alt_screen_ = on;
        update_start_button();
    });

    // The button and the offer bar lie in no layout, so the terminal's resizes have to be watched
    // to move them.
    terminal_->installEventFilter(this);
    dev_offer_ = new DevServerOffer(terminal_);
    connect(dev_offer_, &DevServerOffer::accepted, this, &TerminalPanel::webUrlRequested);
    dev_watcher_ = new DevServerWatcher(this);
    // On the reader's thread: the output never waits for this window to look at it.
    add_output_tap(*terminal_, dev_watcher_->output_tap());
    connect(dev_watcher_, &DevServerWatcher::found, this,
            [this](const QString& url) { emit devServerFound(this, url); });

    set_content(terminal_);
    setAcceptDrops(true);
    title_label()->setText(project_name_); // the strip shows the project; base_title() stays the pane's own
    // Comes after the buttons, the pill and the offer bar have been made, because restyle touches
    // them all without null checks.
    restyle();
    place_start_button();
}

Json& TerminalPanel::commands() {
    if (DockArea* area = dock_area()) {
        // The list is made on first use, and a value that is not an array is replaced inside the
        // shared object, so other holders of the pointer see the same list. The reference belongs
        // to the current dock area; fetch it again once the panel may have moved.
        if (!area->commands) area->commands = std::make_shared<Json>(Json::array());
        if (!area->commands->is_array()) *area->commands = Json::array();
        return *area->commands;
    }
    return own_commands_;
}

void TerminalPanel::run_command(const QString& command) {
    emit activated(this);
    terminal_->send_command(command);
    terminal_->focus_terminal();
}

void TerminalPanel::keep_restored_claude() {
    restored_claude_ = true;
    // Drops any earlier count, so the grace time starts at the next poll that finds Claude Code
    // absent.
    absent_since_.invalidate();
}

void TerminalPanel::set_claude(bool running, const std::optional<Usage>& new_usage) {
    if (restored_claude_) {
        if (running) {
            restored_claude_ = false;
        } else if (terminal_->started() && !terminal_->pending_command()) {
            // The first absent poll only starts the clock and a later one ends the mark: absent at
            // 0 ms starts it, a poll at 19999 ms still keeps it, one at 20000 ms clears it. Polls
            // before the shell has started, or while a command is pending, do not start the clock.
            if (!absent_since_.isValid())
                absent_since_.start();
            else if (absent_since_.elapsed() >= RESTORED_GRACE_MS)
                restored_claude_ = false;
        }
    }
    claude_running_ = running;
    usage_ = new_usage;
    redraw_pill();
    update_start_button();
    if (context_popup_ && context_popup_->isVisible())
        context_popup_->show_usage(usage_, claude_running_, project_name_);
    title_label()->setText(project_name_);
}

void TerminalPanel::set_agent_running(bool running) {
    agent_running_ = running;
    update_start_button();
}

void TerminalPanel::update_start_button() {
    const bool show = !claude_running_ && !agent_running_ && !alt_screen_;
    start_btn_->setVisible(show);
    // Placed after being made visible, since place_start_button does nothing for a hidden button.
    if (show) place_start_button();
}

void TerminalPanel::set_agent_label(const QString& agent) {
    const AgentCli& cli = agent_cli(agent);
    // Keeps the name of the entry found, not the argument, so restyle later looks up the same
    // agent's accent.
    agent_ = cli.name;
    start_btn_->setText(cli.label);
    start_btn_->setToolTip(tr("Start %1 in this terminal (%2)").arg(cli.label, start_shortcut()));
    start_btn_->setStyleSheet(start_button_qss(cli.accent));
    // A new caption changes the button's width, and its position is reckoned from the right edge.
    place_start_button();
}

void TerminalPanel::offer_url(const QString& url) {
    dev_offer_->offer(url, accent());
}

void TerminalPanel::restyle() {
    DockPanel::restyle();
    const Colors& c = colors();
    icon_label()->setPixmap(line_icon(QStringLiteral("terminal"), 12, accent()));
    st_claude_->setStyleSheet(pill_qss());
    cmd_btn_->setIcon(QIcon(line_icon(QStringLiteral("commands"), 11, is_active() ? c.TEXT : c.TEXT_MUTED)));
    cmd_btn_->setStyleSheet(strip_button_qss());
    dev_offer_->restyle(accent());
    start_btn_->setStyleSheet(start_button_qss(agent_cli(agent_).accent));
    // The accent is written into the pill's HTML, so a style sheet alone would leave the dot in
    // the old colour.
    redraw_pill();
}

Json TerminalPanel::serialize() const {
    Json entry = DockPanel::serialize();
    entry["title"] = base_title().toStdString();
    // A restored pane still within its grace time is saved as running even though the last poll
    // did not find Claude Code, so closing early does not lose the mark.
    entry["claude"] = claude_running_ || restored_claude_;
    entry["terminal_id"] = uid_.toStdString();
    return entry;
}

void TerminalPanel::shutdown() {
    terminal_->shutdown();
}

void TerminalPanel::focus_content() {
    terminal_->focus_terminal();
}

QPoint TerminalPanel::context_popup_position(QSize popup) const {
    const QRect pill(st_claude_->mapToGlobal(QPoint(0, 0)), st_claude_->size());
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without any screen, an area of 1048576 px a side stands in, so the right-edge limit has
    // practically no effect.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    return context_popup_pos(pill, popup, available);
}

bool TerminalPanel::type_drop(const QMimeData* payload) {
    PanelDropTarget target(terminal_);
    // Focus moves only after a delivery that succeeded; a refused payload leaves it where it was.
    if (!deliver_drop(target, payload)) return false;
    terminal_->focus_terminal();
    return true;
}

void TerminalPanel::show_context_popup() {
    // Made once and reused as a child of the panel. It is filled and sized before it is moved,
    // because its position depends on its width.
    if (!context_popup_) context_popup_ = new ContextPopup(this);
    context_popup_->show_usage(usage_, claude_running_, project_name_);
    context_popup_->adjustSize();
    context_popup_->move(context_popup_position(context_popup_->size()));
    context_popup_->show();
}

void TerminalPanel::place_start_button() {
    // Tests isHidden and not isVisible: a button meant to show inside a panel that is itself out
    // of sight still gets its place.
    if (start_btn_->isHidden()) return;
    start_btn_->adjustSize();
    start_btn_->move(start_button_pos(terminal_->size(), start_btn_->size()));
    start_btn_->raise();
}

void TerminalPanel::redraw_pill() {
    st_claude_->setText(pill_html(claude_running_, usage_, accent()));
}

bool TerminalPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == terminal_ && event->type() == QEvent::Resize) {
        place_start_button();
        dev_offer_->place();
    }
    // The resize is only observed; the event goes on to the base class and is not swallowed here.
    return DockPanel::eventFilter(watched, event);
}

void TerminalPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (!accepts(event->mimeData())) return event->ignore();
    emit activated(this);
    event->acceptProposedAction();
}

void TerminalPanel::dragMoveEvent(QDragMoveEvent* event) {
    if (!accepts(event->mimeData())) return event->ignore();
    event->acceptProposedAction();
}

void TerminalPanel::dropEvent(QDropEvent* event) {
    // Checked before activated is emitted, so a drop with no text does not switch panels.
    if (text_for(event->mimeData()).isEmpty()) return event->ignore();
    emit activated(this);
    if (!type_drop(event->mimeData())) return event->ignore();
    event->acceptProposedAction();
}

} // namespace hd
