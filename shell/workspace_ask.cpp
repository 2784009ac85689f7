// Ask Claude: a job handed to Claude Code by a panel that cannot do it itself. The request goes
// into the pane where Claude Code runs, or, once the user agrees, into a pane where it is started
// for it as soon as the status snapshots see it running there.
#include "shell/workspace_ask.h"

#include "base/docking.h"
#include "base/notices.h"
#include "shell/project_workspace.h"
#include "terminal/git_terminal.h"
#include "terminal/pty_session.h"
#include "terminal/saved_commands.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"

#include <QElapsedTimer>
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
    // Queued until the shell is up, or waiting in the terminal for the shell to read it.
    if (!terminal->started() || terminal->shell_pending()) return true;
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

bool claude_prompt_ready(const QString& screen) {
    // One of its choice dialogs ("❯ No (recommended)" is its selection, not its input).
    for (const char* hint : {"enter to confirm", "enter to select"})
        if (screen.contains(QLatin1String(hint), Qt::CaseInsensitive)) return false;
    for (QStringView line : QStringView(screen).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(u'│')) line = line.mid(1).trimmed();
        if (!line.startsWith(u'\u276F') && line != u">" && !line.startsWith(u"> ")) continue;
        // "❯ 1. Yes, proceed" is a choice on one of its dialogs, not the input.
        const QStringView rest = line.mid(1).trimmed();
        int digits = 0;
        while (digits < rest.size() && rest[digits].isDigit())
            ++digits;
        if (digits > 0 && digits < rest.size() && rest[digits] == u'.') continue;
        return true;
    }
    return false;
}

bool claude_shows_paste(const QString& screen, const QString& prompt) {
    if (screen.contains(QStringLiteral("[Pasted text"))) return true;
    const QString first = prompt.trimmed().section(QLatin1Char('\n'), 0, 0).simplified().left(24);
    return !first.isEmpty() && screen.simplified().contains(first);
}

QString ask_timeout_text() {
    return QString::fromUtf8("Claude Code did not show its prompt within %1 s, so the request was not sent. "
                             "Try again once it is ready.")
        .arg(ASK_WAIT_MS / 1000);
}

QString ask_screen_text() {
    return QString::fromUtf8(
        "Claude Code is showing a screen of its own in the terminal beside this panel (a "
        "question on its first start, a sign-in or a message) instead of its prompt, so "
        "the request was not sent. Answer it there, then try again.");
}

QString ask_ended_text() {
    return QString::fromUtf8(
        "Claude Code ended in the terminal beside this panel before it showed its prompt, "
        "so the request was not sent. What it said is there.");
}

namespace {

// The wait for Claude Code to take a request: until it runs in the pane and shows its input
// prompt, then the request is pasted, and Enter follows once the screen shows the paste. It ends
// when the request is sent, when time runs out (the user is told), or at once when the pane
// closes. Every step checks what reads the keyboard right then: a shell given the request would
// run it as commands.
class AskClaudeWait : public QObject {
  public:
    AskClaudeWait(ProjectWorkspace* workspace, TerminalPanel* target, const QString& prompt, AskReply reply)
        : QObject(workspace), workspace_(workspace), target_(target), prompt_(prompt),
          reply_(std::move(reply)) {
        setObjectName(QStringLiteral("askClaudeWait"));
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { step(); });
        connect(target, &QObject::destroyed, this, [this] { finish(AskOutcome::Declined); });
        connect(target->terminal(), &Terminal::exited, this, [this] { finish(AskOutcome::Declined); });
        clock_.start();
        step();
    }
    ~AskClaudeWait() override {
        if (reply_) reply_(AskOutcome::Declined); // the workspace went first
    }

  private:
    bool target_open() const {
        if (!target_) return false;
        for (TerminalPanel* t : workspace_->terminals().panels())
            if (t == target_) return true;
        return false;
    }

    // Shows the pane and gives it the keyboard, in whichever group it is.
    void bring_forward() {
        DockArea* group = target_->dock_area();
        const int index = workspace_->group_index(group);
        if (index >= 0 && index != workspace_->active_group()) workspace_->set_group(index);
        workspace_->make_active(target_);
        if (group) group->scroll_to(target_);
        target_->focus_content();
    }

    void finish(AskOutcome outcome) {
        if (done_) return;
        done_ = true;
        timer_.stop();
        if (outcome == AskOutcome::TimedOut) post_notice(QStringLiteral("ask-claude"), ask_timeout_text());
        if (outcome == AskOutcome::Asking || outcome == AskOutcome::Ended) {
            post_notice(QStringLiteral("ask-claude"),
                        outcome == AskOutcome::Asking ? ask_screen_text() : ask_ended_text());
            bring_forward();
        }
        if (AskReply reply = std::move(reply_)) {
            reply_ = nullptr;
            reply(outcome);
        }
        deleteLater();
    }

    void step() {
        if (done_) return;
        if (!target_open()) return finish(AskOutcome::Declined);
        const bool up = claude_in_foreground(target_->terminal());
        // Seen up, and the shell has the keyboard again: it ended before its prompt (on a first
        // start without a network it says why and exits).
        if (up) claude_seen_ = true;
        if (!up && claude_seen_ && !pasted_ && shell_takes_commands(target_->terminal()))
            return finish(AskOutcome::Ended);
        const bool claude = up && target_->claude_running();
        if (!claude) return again(ASK_WAIT_MS);
        QPointer<AskClaudeWait> self(this);
        target_->terminal()->read_screen([self](const QString& screen) {
            if (self && !self->done_) self->seen(screen);
        });
    }

    void seen(const QString& screen) {
        if (!pasted_) {
            if (!claude_prompt_ready(screen)) return again(ASK_WAIT_MS);
            clear_notice(QStringLiteral("ask-claude"));
            Terminal* t = target_->terminal();
            t->write(ask_claude_typing(prompt_, t->bracketed_paste_mode()));
            pasted_ = true;
            paste_clock_.start();
            return again(ASK_WAIT_MS);
        }
        // A paste the screen never shows most likely still arrived: Enter goes in at the end.
        if (claude_shows_paste(screen, prompt_) || paste_clock_.elapsed() >= ASK_PASTE_WAIT_MS) {
            target_->terminal()->write(ENTER_KEY);
            return finish(AskOutcome::Typed);
        }
        again(ASK_WAIT_MS + ASK_PASTE_WAIT_MS);
    }

    void again(int deadline_ms) {
        if (clock_.elapsed() >= deadline_ms) {
            // Up all the time but never at its prompt: it waits for the user in its own pane
            // (the status snapshots may not see it yet: it writes no session before its prompt).
            const bool up = !pasted_ && target_open() && claude_in_foreground(target_->terminal());
            return finish(up ? AskOutcome::Asking : AskOutcome::TimedOut);
        }
        timer_.start(pasted_ ? ASK_CHECK_MS / 2 : ASK_CHECK_MS);
    }

    ProjectWorkspace* workspace_;
    QPointer<TerminalPanel> target_;
    const QString prompt_;
    AskReply reply_;
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer paste_clock_;
    bool pasted_ = false;
    bool claude_seen_ = false;
    bool done_ = false;
};

} // namespace

void ProjectWorkspace::ask_claude(const QString& raw_prompt, AskReply reply) {
    const QString prompt = raw_prompt.trimmed();
    if (prompt.isEmpty()) {
        if (reply) reply(AskOutcome::Declined);
        return;
    }
    for (TerminalPanel* t : terminals_.panels()) {
        if (!t->claude_running() || !claude_in_foreground(t->terminal())) continue;
        make_active(t);
        if (DockArea* group = t->dock_area()) group->scroll_to(t);
        new AskClaudeWait(this, t, prompt, std::move(reply));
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
    if (!self || answer != QMessageBox::Yes || closing()) {
        if (reply) reply(AskOutcome::Declined);
        return;
    }

    TerminalPanel* target = dynamic_cast<TerminalPanel*>(active_panel());
    if (target && claude_in_foreground(target->terminal())) {
        // Started there moments ago, before any snapshot saw it: wait for it, start no second one.
        new AskClaudeWait(this, target, prompt, std::move(reply));
        return;
    }
    // A pane busy with another program (a dev server, an editor) would take "claude" as input.
    if (!target || !shell_takes_commands(target->terminal())) {
        Terminal* made = terminals_.new_terminal(false);
        target = nullptr;
        for (TerminalPanel* t : terminals_.panels())
            if (t->terminal() == made) target = t;
        if (!target) {
            if (reply) reply(AskOutcome::Declined);
            return;
        }
    }
    // Claude Code whatever agent is active: the request is written for it.
    terminals_.remember_session(target, QString());
    target->terminal()->queue_command(claude_command());
    new AskClaudeWait(this, target, prompt, std::move(reply));
}

} // namespace hd
