// Ask Claude: a job handed to Claude Code by a panel that cannot do it itself. The request goes
// into the pane where Claude Code runs, or, once the user agrees, into a pane where it is started
// for it as soon as the status snapshots see it running there.
#include "shell/workspace_ask.h"

#include "base/docking.h"
#include "shell/workspace.h"
#include "terminal/git_terminal.h"
#include "terminal/pty_session.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <unistd.h>

namespace hd {

QString ask_claude_question(const QString& prompt) {
    const QString line = prompt.trimmed().section(QLatin1Char('\n'), 0, 0).left(ASK_LINE_MAX);
    return QStringLiteral("Claude Code isn't running in this project yet.<br><br>"
                          "Start it in a terminal here and send this?<br><br><i>%1</i>")
        .arg(line.toHtmlEscaped());
}

QString ask_claude_typing(const QString& prompt, bool bracketed_paste) {
    QString text;
    text.reserve(prompt.size());
    for (const QChar c : prompt) {
        const char16_t u = c.unicode();
        if (u == u'\r') continue; // a CR LF pair keeps its line feed
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0);
        if (control && u != u'\n' && u != u'\t') continue;
        text += c;
    }
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!bracketed_paste || text.isEmpty()) return text;
    return QStringLiteral("\x1b[200~") + text + QStringLiteral("\x1b[201~");
}

bool claude_leads_foreground(Pid shell_pid, pid_t foreground_pgid, const ProcessTree& tree,
                             const std::function<pid_t(Pid)>& pgid_of) {
    if (foreground_pgid <= 0 || Pid(foreground_pgid) == shell_pid) return false;
    bool found = false;
    walk_descendants(shell_pid, tree, [&](Pid p) {
        const auto it = tree.comm.find(p);
        if (it != tree.comm.end() && is_claude(it->second) && pgid_of(p) == foreground_pgid) found = true;
        return !found;
    });
    return found;
}

namespace {

PtySession* session_of(Terminal* terminal) {
    return terminal ? terminal->findChild<PtySession*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

bool claude_in_foreground(Terminal* terminal) {
    PtySession* session = session_of(terminal);
    if (!session || !session->alive()) return false;
    const qint64 shell = terminal->shell_pid().value_or(0);
    const pid_t foreground = session->foreground_pgid();
    if (shell <= 0 || foreground <= 0 || foreground == pid_t(shell)) return false;
    return claude_leads_foreground(shell, foreground, process_tree(),
                                   [](Pid p) { return ::getpgid(pid_t(p)); });
}

bool shell_takes_commands(Terminal* terminal) {
    if (!terminal) return false;
    if (!terminal->started()) return true; // queued until the shell is up
    PtySession* session = session_of(terminal);
    if (!session || !session->alive()) return false;
    const qint64 shell = terminal->shell_pid().value_or(0);
    const pid_t foreground = session->foreground_pgid();
    return shell > 0 && (foreground <= 0 || foreground == pid_t(shell));
}

QString foreground_program(Terminal* terminal) {
    if (!terminal || shell_takes_commands(terminal)) return {};
    PtySession* session = session_of(terminal);
    const QString name = process_group_name(session ? session->foreground_pgid() : -1);
    return name.isEmpty() ? QStringLiteral("another program") : name;
}

namespace {

// Types the request into Claude Code's input, then Enter on its own. Both are checked against
// what reads the keyboard right then: a snapshot is up to 2 s old, and a shell given the request
// would run it as commands.
bool type_into_claude(TerminalPanel* panel, const QString& prompt) {
    Terminal* terminal = panel->terminal;
    if (!claude_in_foreground(terminal)) return false;
    terminal->write(ask_claude_typing(prompt, terminal->bracketed_paste_mode()));
    QPointer<Terminal> guard(terminal);
    QTimer::singleShot(ASK_ENTER_DELAY_MS, terminal, [guard] {
        if (guard && claude_in_foreground(guard)) guard->write(ENTER_KEY);
    });
    return true;
}

// The wait for a Claude Code started by Ask Claude: it ends when the request is typed, after the
// last check, or at once when its pane closes.
class AskClaudeWait : public QObject {
  public:
    AskClaudeWait(ProjectWorkspace* workspace, TerminalPanel* target, const QString& prompt)
        : QObject(workspace), workspace_(workspace), target_(target), prompt_(prompt) {
        setObjectName(QStringLiteral("askClaudeWait"));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        connect(target, &QObject::destroyed, this, &QObject::deleteLater);
        connect(target->terminal, &Terminal::exited, this, &QObject::deleteLater);
        check();
    }

  private:
    bool target_open() const {
        if (!target_) return false;
        for (TerminalPanel* t : workspace_->terminal_panels())
            if (t == target_) return true;
        return false;
    }

    void step() {
        if (typing_)
            type();
        else
            check();
    }

    void check() {
        if (!target_open()) return deleteLater();
        ++checks_;
        if (target_->claude_running) {
            typing_ = true;
            timer_.start(ASK_TYPE_DELAY_MS);
        } else if (checks_ >= ASK_CHECKS) {
            deleteLater(); // given up without a word; the started pane keeps running
        } else {
            timer_.start(ASK_CHECK_MS);
        }
    }

    void type() {
        typing_ = false;
        if (!target_open()) return deleteLater();
        if (type_into_claude(target_, prompt_)) return deleteLater();
        // The snapshot was ahead of what reads the keyboard: keep checking while time is left.
        if (checks_ >= ASK_CHECKS) return deleteLater();
        timer_.start(ASK_CHECK_MS);
    }

    ProjectWorkspace* workspace_;
    QPointer<TerminalPanel> target_;
    const QString prompt_;
    QTimer timer_;
    int checks_ = 0;
    bool typing_ = false;
};

} // namespace

void ProjectWorkspace::ask_claude(const QString& raw_prompt) {
    const QString prompt = raw_prompt.trimmed();
    if (prompt.isEmpty()) return;
    for (TerminalPanel* t : terminal_panels()) {
        if (!t->claude_running || !claude_in_foreground(t->terminal)) continue;
        make_active(t);
        if (DockArea* group = t->dock_area()) group->scroll_to(t);
        type_into_claude(t, prompt);
        return;
    }

    // The box runs its own event loop: the project may be closed meanwhile, box and all.
    QPointer<ProjectWorkspace> self(this);
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Ask Claude"), ask_claude_question(prompt),
                        QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setTextFormat(Qt::RichText);
    box->setDefaultButton(QMessageBox::Yes);
    const int answer = box->exec();
    if (box) box->deleteLater();
    if (!self || answer != QMessageBox::Yes || closing()) return;

    TerminalPanel* target = dynamic_cast<TerminalPanel*>(active_panel());
    if (target && claude_in_foreground(target->terminal)) {
        // Started there moments ago, before any snapshot saw it: wait for it, start no second one.
        new AskClaudeWait(this, target, prompt);
        return;
    }
    // A pane busy with another program (a dev server, an editor) would take "claude" as input.
    if (!target || !shell_takes_commands(target->terminal)) {
        Terminal* made = new_terminal(false);
        target = nullptr;
        for (TerminalPanel* t : terminal_panels())
            if (t->terminal == made) target = t;
        if (!target) return;
    }
    // Claude Code whatever agent is active: the request is written for it.
    remember_session(target, QString());
    target->terminal->queue_command(claude_command());
    new AskClaudeWait(this, target, prompt);
}

} // namespace hd
