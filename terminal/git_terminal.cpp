/*
 * Gives a project one floating shell panel and gets git commands typed into it at the right
 * moment. A menu pick is resolved to text and goes to run(), which replaces a shell that ended,
 * shows the panel and either queues the text on a shell not yet started or passes it to deliver().
 * That types at once when the shell has the foreground; otherwise it parks the text in waiting_
 * and lets wait_timer_ drive check_waiting() until the shell is back. There is room for one parked
 * command, so a newer one replaces it.
 */
#include "terminal/git_terminal.h"

#include "base/line_icons.h"
#include "base/palette.h"
#include "terminal/git_status_commands.h"
#include "terminal/pty_session.h"
#include "terminal/terminal.h"
#include "terminal/terminal_factory.h"
#include "terminal/terminal_panel_style.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {
namespace {

constexpr int WAIT_POLL_MS = 150;
// Compared with the time since the command was parked; at one poll every 150 ms the notice comes
// at about the fourth tick.
constexpr int WAIT_NOTICE_MS = 600;

QString header_button_qss() {
    const Colors& c = colors();
    return QStringLiteral("QToolButton { background: transparent; border: none; color: %1; font-size: 11px;"
                          " border-radius: 3px; }"
                          "QToolButton:hover { background: %2; color: %3; }")
        .arg(c.TEXT_MUTED, c.SURFACE_HOVER, c.TEXT);
}

} // namespace

// Reads the name from the process whose pid equals the group id, which is the group's leader. A
// leader that is already gone leaves no file to open and gives "". The kernel ends the name with a
// newline and cuts long ones to 15 characters.
QString process_group_name(qint64 pgid) {
    if (pgid <= 0) return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pgid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// The order matters towards the end: make_terminal() adds to body_, so the layout must exist by
// then, and restyle() needs every label and button. The panel ends hidden, so the shell waits for
// the first run().
GitTerminal::GitTerminal(const Project& p, int font_size, QWidget* parent)
    : FloatingPanel(parent), project_(p), font_size_(font_size) {
    setObjectName(QStringLiteral("gitTerminal"));
    setAttribute(Qt::WA_StyledBackground);

    header_frame_ = new QFrame(this);
    header_frame_->setObjectName(QStringLiteral("gitHeader"));
    header_frame_->setFixedHeight(28);
    icon_ = new QLabel(header_frame_);
    title_label_ = new QLabel(header_frame_);
    title_label_->setObjectName(QStringLiteral("gitTitle"));
    title_label_->setTextFormat(Qt::PlainText); // a folder name is never markup
    title_label_->setText(tr("git — %1").arg(project_.name));
    command_label_ = new QLabel(header_frame_);
    command_label_->setObjectName(QStringLiteral("gitCommand"));
    command_label_->setMinimumWidth(0);
    // Ignoring the width hint lets a long command be cut off instead of forcing the panel wider.
    command_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Mouse presses on these labels fall through to the header frame beneath them.
    for (QLabel* l : {icon_, title_label_, command_label_})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    commands_btn_ = new QToolButton(header_frame_);
    commands_btn_->setObjectName(QStringLiteral("gitCommands"));
    commands_btn_->setFixedSize(20, 18);
    commands_btn_->setIconSize(QSize(11, 11));
    commands_btn_->setCursor(Qt::PointingHandCursor);
    commands_btn_->setFocusPolicy(Qt::NoFocus); // typing stays in the git shell
    commands_btn_->setToolTip(tr("Git commands — run another one here"));
    connect(commands_btn_, &QToolButton::clicked, this, &GitTerminal::show_menu);
    close_btn_ = new QToolButton(header_frame_);
    close_btn_->setObjectName(QStringLiteral("gitClose"));
    close_btn_->setText(QStringLiteral("✕"));
    close_btn_->setFixedSize(20, 18);
    close_btn_->setCursor(Qt::PointingHandCursor);
    close_btn_->setFocusPolicy(Qt::NoFocus);
    connect(close_btn_, &QToolButton::clicked, this, &QWidget::hide); // the shell keeps running

    auto* row = new QHBoxLayout(header_frame_);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(icon_);
    row->addWidget(title_label_);
    row->addWidget(command_label_, 1);
    row->addWidget(commands_btn_);
    row->addWidget(close_btn_);

    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(1, 1, 1, 1);
    body_->setSpacing(0);
    body_->addWidget(header_frame_);
    set_header(header_frame_);

    wait_timer_.setInterval(WAIT_POLL_MS);
    connect(&wait_timer_, &QTimer::timeout, this, &GitTerminal::check_waiting);

    make_terminal();
    setMinimumSize(360, 200);
    resize(720, 420);
    restyle();
    hide();
}

// Serves both the constructor and run(), which calls it again for a replacement; the old terminal
// must be out of the layout by then.
void GitTerminal::make_terminal() {
    // No terminal id: this shell is not a pane, phones cannot attach to it.
    terminal_ = hd::make_terminal(TerminalArgs{project_.id, project_.name, project_.path, project_.ansi(),
                                               font_size_, std::nullopt, this, QString()});
    shell_ended_ = false;
    // The comparison keeps a late exit of a replaced terminal from marking its successor as ended.
    connect(terminal_, &Terminal::exited, this, [this](Terminal* w) {
        if (w == terminal_) shell_ended_ = true;
    });
    body_->addWidget(terminal_, 1);
    // A newly added child is stacked above its older siblings and would cover the resize grip.
    grip()->raise();
}

void GitTerminal::run(const QString& command) {
    if (shell_ended_) {
        // A fresh shell, built as the first was, in the project's folder.
        Terminal* old = terminal_;
        body_->removeWidget(old);
        old->disconnect(this);
        old->hide();
        // Deletion is left to the event loop, so a call still running inside the old terminal can
        // return first.
        old->deleteLater();
        // A command parked for the old shell is dropped here; the one passed in is what the new
        // shell gets.
        waiting_.reset();
        wait_timer_.stop();
        make_terminal();
    }
    command_label_->setText(command);
    command_label_->setToolTip(command);
    if (!terminal_->started()) {
        // Held until the shell's prompt is up (showing starts the shell): typed any earlier, the
        // terminal would echo it once before the prompt and once after.
        terminal_->queue_command(command);
        show_panel();
    } else {
        show_panel();
        deliver(command);
    }
    terminal_->focus_terminal();
}

void GitTerminal::deliver(const QString& command) {
    if (shell_in_foreground()) {
        // An older parked command gives way to this one, so a later tick cannot type it as well.
        waiting_.reset();
        wait_timer_.stop();
        terminal_->queue_command(command);
        return;
    }
    // A pager or an editor reads the keyboard: typed now, "git status" would be keys for it
    // (in less, "s" saves to a file). Hold the command until the shell is back.
    waiting_ = command;
    // Restarted for each parked command, so the notice delay counts from the latest one.
    waiting_since_.start();
    wait_timer_.start();
}

// Each tick ends in one of three ways: the shell died and run() starts another for the command, a
// program still has the foreground and the wait goes on, or the shell is back and the command is
// typed.
void GitTerminal::check_waiting() {
    if (!waiting_) return wait_timer_.stop();
    if (shell_ended_) {
        // Copied before the reset because run() takes a reference and clears waiting_ itself;
        // passing *waiting_ would leave it with a dangling reference.
        const QString command = *waiting_;
        waiting_.reset();
        wait_timer_.stop();
        run(command);
        return;
    }
    if (!shell_in_foreground()) {
        // Say why only when it lasts: a shell that is still starting is not worth a word.
        if (waiting_since_.elapsed() >= WAIT_NOTICE_MS && command_label_->text() == *waiting_) {
            auto* session = terminal_->findChild<PtySession*>(QString(), Qt::FindDirectChildrenOnly);
            // Without a session, -1 yields an empty name and so the general wording below.
            const QString program = process_group_name(session ? session->foreground_pgid() : -1);
            command_label_->setText(
                program.isEmpty()
                    ? tr("%1 — waiting: quit the program running here first").arg(*waiting_)
                    : tr("%1 — waiting for %2 to end (q quits a pager)").arg(*waiting_, program));
        }
        return;
    }
    const QString command = *waiting_;
    waiting_.reset();
    wait_timer_.stop();
    // Puts the plain command back in case the waiting notice had replaced it.
    command_label_->setText(command);
    terminal_->send_command(command);
}

// Compares the terminal's foreground process group with the shell's pid. With a shell of pid 500,
// group 500 means the shell is reading; once it starts less in group 731 the answer is false. A
// missing or dead session also gives false, so the command is parked and check_waiting() can
// restart the shell.
bool GitTerminal::shell_in_foreground() const {
    if (!terminal_) return false;
    if (terminal_->shell_pending()) return true; // what is typed waits for the shell
    const std::optional<qint64> pid = terminal_->shell_pid();
    auto* session = terminal_->findChild<PtySession*>(QString(), Qt::FindDirectChildrenOnly);
    if (!pid || !session || !session->alive()) return false;
    const pid_t foreground = session->foreground_pgid();
    // Unknown while the shell is still taking its terminal: what is written now waits for it.
    return foreground <= 0 || foreground == *pid;
}

// The panel is the menu's parent, so a menu the caller never deletes goes with the panel at the
// latest.
QMenu* GitTerminal::build_menu() {
    auto* menu = new QMenu(this);
    menu->setToolTipsVisible(true);
    menu->setStyleSheet(terminal_menu_qss()); // the palette as it is now
    for (const GitMenuRow& row : GIT_COMMANDS) {
        if (row.is_separator()) {
            menu->addSeparator();
            continue;
        }
        const QString command = QString::fromUtf8(row.command);
        QAction* action = menu->addAction(QString::fromUtf8(row.label));
        action->setToolTip(command);
        connect(action, &QAction::triggered, this, [this, command] {
            const QString text = resolve_git_command(this, command);
            // A cancelled dialog or a blank commit message resolves to "", and then neither the
            // panel nor a parked command is touched.
            if (!text.isEmpty()) run(text);
        });
    }
    return menu;
}

void GitTerminal::show_menu() {
    QMenu* menu = build_menu();
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(commands_btn_->mapToGlobal(commands_btn_->rect().bottomLeft() + QPoint(0, 1)));
}

void GitTerminal::set_font_size(int size) {
    // Kept as well as passed on, so that a replacement shell starts at the same size.
    font_size_ = size;
    terminal_->set_font_size(size);
}

void GitTerminal::apply_theme() {
    terminal_->apply_theme();
    restyle();
}

// The wait is cancelled first: a tick after the shell's exit would otherwise start a new shell for
// the parked command.
void GitTerminal::shutdown() {
    waiting_.reset();
    wait_timer_.stop();
    terminal_->shutdown();
}

// Icons are pixmaps drawn in fixed colours, so they are made anew along with the style sheets. The
// selectors name their frames to keep the border and backgrounds off the child widgets.
void GitTerminal::restyle() {
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral("QFrame#gitTerminal { background: %1; border: 1px solid %2; }"
                       "QFrame#gitHeader { background: %3; border: none; border-bottom: 1px solid %2; }")
            .arg(c.SURFACE_TERM, c.BORDER, c.SURFACE_SIDEBAR));
    icon_->setPixmap(line_icon(QStringLiteral("git"), 12, project_.hex()));
    title_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600; background: transparent;").arg(c.TEXT));
    command_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(c.TEXT_MUTED));
    commands_btn_->setIcon(QIcon(line_icon(QStringLiteral("commands"), 11, c.TEXT_DIM)));
    commands_btn_->setStyleSheet(header_button_qss());
    close_btn_->setStyleSheet(header_button_qss());
}

} // namespace hd
