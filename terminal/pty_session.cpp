#include "terminal/pty_session.h"

#include "terminal/agent_strays.h"
#include "terminal/child_reaper.h"
#include "terminal/shell_spawner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace hd {
namespace {

constexpr qsizetype READ_CHUNK = 65536;
// How long output may still trail in after the shell itself ended while something else (a
// background job) keeps the terminal open.
constexpr int EXIT_GRACE_MS = 300;

bool is_dir(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    return ::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(p.constData(), X_OK) == 0;
}

QByteArray dim_line(const QString& text) {
    return "\x1b[2m" + text.toUtf8() + "\x1b[0m\r\n";
}
QByteArray error_line(const QString& text) {
    return "\x1b[31m" + text.toUtf8() + "\x1b[0m\r\n";
}

} // namespace

PtySession::PtySession(const QStringList& argv, const QString& working_dir, const EnvMap& env,
                       QObject* parent, const QStringList& fallback_dirs, Start when)
    : QObject(parent) {
    start(argv, working_dir, env, fallback_dirs, when);
}

PtySession::PtySession(const ShellCommand& shell, const QString& working_dir, QObject* parent,
                       const QStringList& fallback_dirs, Start when)
    : QObject(parent) {
    if (!shell.notice.isEmpty()) add_notice(shell.notice);
    start(shell.argv, working_dir, shell.env, fallback_dirs, when);
}

PtySession::~PtySession() {
    if (cancelled_) cancelled_->store(true);
    reader_.reset(); // before the descriptor closes
    if (!ended_) {
        ended_ = true;
        alive_ = false;
        if (pid_ > 0) ::kill(-pid_, SIGHUP);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    if (pid_ > 0 && !reaped_) {
        reap_later(pid_, pidfd_);
        pidfd_ = -1;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

void PtySession::add_notice(const QString& sentence) {
    if (sentence.isEmpty()) return;
    notice_ = notice_.isEmpty() ? sentence : notice_ + QLatin1Char('\n') + sentence;
    pending_notice_ += dim_line(sentence);
    QTimer::singleShot(0, this, &PtySession::flush_notice);
}

void PtySession::read_on_thread(PtyOutputSink* sink) {
    if (ended_ || fd_ < 0 || reader_ || !sink) return;
    flush_notice();
    if (read_notifier_) read_notifier_->setEnabled(false);
    reader_ = std::make_unique<PtyReader>(fd_, sink, [this] {
        // Queued behind whatever the sink posted for the reads before.
        QMetaObject::invokeMethod(this, &PtySession::on_output_end, Qt::QueuedConnection);
    });
}

void PtySession::wake_reader() {
    if (reader_) reader_->wake();
}

void PtySession::flush_notice() {
    if (pending_notice_.isEmpty()) return;
    const QByteArray bytes = std::exchange(pending_notice_, {});
    emit bytesReceived(bytes);
    emit dataReceived(QString::fromUtf8(bytes));
}

void PtySession::fail_start(const QString& reason) {
    start_error_ = reason;
    alive_ = false;
    ended_ = true;
    reader_.reset();
    for (QSocketNotifier* n : {read_notifier_, write_notifier_})
        if (n) n->setEnabled(false);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_notice_ += error_line(reason);
    // Raised from the event loop, so whoever made the session has connected by then.
    QTimer::singleShot(0, this, [this] {
        flush_notice();
        emit exited(127);
    });
}

namespace {

std::vector<QByteArray> local_bytes(const QStringList& items) {
    std::vector<QByteArray> out;
    out.reserve(std::size_t(items.size()));
    for (const QString& item : items)
        out.push_back(item.toLocal8Bit());
    return out;
}

// A new pseudo-terminal: its master side, and its slave side held open (by the parent, never
// as a controlling terminal) until the child has opened it.
struct OpenedPty {
    int master = -1;
    int slave = -1;
    QByteArray slave_path;
    int error = 0;
};

OpenedPty open_pty() {
    OpenedPty pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
        ::ptsname_r(pty.master, name, sizeof name) != 0) {
        pty.error = errno;
        if (pty.master >= 0) ::close(pty.master);
        pty.master = -1;
        return pty;
    }
    pty.slave_path = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        pty.error = errno;
        ::close(pty.master);
        pty.master = -1;
    }
    return pty;
}

} // namespace

void PtySession::start(const QStringList& argv, const QString& working_dir, const EnvMap& env,
                       const QStringList& fallback_dirs, Start when) {
    if (argv.isEmpty() || argv.first().isEmpty()) {
        fail_start(QStringLiteral("No program was given to run."));
        return;
    }
    // Resolved before the start, so the child only has to exec.
    const QString program = argv.first();
    QString resolved;
    if (program.contains(QLatin1Char('/'))) {
        if (is_executable_file(program)) resolved = program;
    } else {
        auto it = env.find(QStringLiteral("PATH"));
        resolved = find_in_path(it == env.end() ? QString() : it->second, program);
    }
    if (resolved.isEmpty()) {
        fail_start(program.contains(QLatin1Char('/'))
                       ? QStringLiteral("Could not start the shell %1: it does not exist or cannot be run.")
                             .arg(program)
                       : QStringLiteral("Could not start the shell: %1 was not found on PATH.").arg(program));
        return;
    }
    program_ = program;

    // The folder to start in, and the ones to try should it vanish before the child gets there.
    QStringList dirs;
    if (!working_dir.isEmpty()) dirs << working_dir;
    dirs << fallback_dirs;
    if (auto it = env.find(QStringLiteral("HOME")); it != env.end()) dirs << it->second;
    dirs << QDir::homePath() << QStringLiteral("/");
    dirs.removeAll(QString());
    dirs.removeDuplicates();
    while (dirs.size() > 1 && !is_dir(dirs.first()))
        dirs.removeFirst();
    working_dir_ = dirs.first();
    if (!working_dir.isEmpty() && working_dir_ != working_dir) {
        add_notice(QDir(working_dir).exists()
                       ? QStringLiteral("The folder %1 cannot be entered — starting in %2.")
                             .arg(working_dir, working_dir_)
                       : QStringLiteral("The folder %1 no longer exists — starting in %2.")
                             .arg(working_dir, working_dir_));
    }
    dirs_ = dirs;

    OpenedPty pty = open_pty();
    if (pty.master < 0) {
        fail_start(QStringLiteral("Could not open a terminal: %1.")
                       .arg(QString::fromLocal8Bit(std::strerror(pty.error))));
        return;
    }
    fd_ = pty.master;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);

    read_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &PtySession::on_readable);
    write_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    write_notifier_->setEnabled(false);
    connect(write_notifier_, &QSocketNotifier::activated, this, &PtySession::on_writable);
    grace_timer_ = new QTimer(this);
    grace_timer_->setSingleShot(true);
    grace_timer_->setInterval(EXIT_GRACE_MS);
    connect(grace_timer_, &QTimer::timeout, this, &PtySession::end);

    SpawnPlan plan;
    plan.program = QFile::encodeName(resolved);
    plan.argv = local_bytes(argv);
    plan.env = local_bytes(env_lines(env));
    for (const QString& dir : dirs)
        plan.dirs.push_back(QFile::encodeName(dir));
    plan.slave_path = pty.slave_path;

    ShellSpawner* spawner = when == Start::Queued ? ShellSpawner::instance() : nullptr;
    if (!spawner) {
        const SpawnOutcome outcome = spawn_on_pty(plan);
        ::close(pty.slave);
        take_child(outcome);
        return;
    }
    waiting_ = true;
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    spawn_id_ = spawner->queue(std::move(plan), pty.slave, cancelled_,
                               [self = QPointer<PtySession>(this)](const SpawnOutcome& outcome) {
                                   if (self && !self->ended_) {
                                       self->waiting_ = false;
                                       self->take_child(outcome);
                                       if (outcome.pid > 0) emit self->spawned();
                                       return;
                                   }
                                   // The pane went while its shell started.
                                   if (outcome.pid > 0) {
                                       ::kill(-outcome.pid, SIGHUP);
                                       reap_later(outcome.pid, outcome.pidfd);
                                   }
                               });
}

void PtySession::take_child(const SpawnOutcome& outcome) {
    if (outcome.pid <= 0) {
        status_ = 127;
        reaped_ = true; // a child that could not run the program is collected by the spawn
        fail_start(QStringLiteral("Could not start %1: %2.")
                       .arg(program_, QString::fromLatin1(spawn_error_words(outcome.error))));
        return;
    }
    pid_ = outcome.pid;
    pidfd_ = outcome.pidfd;
    if (outcome.dir_index > 0 && outcome.dir_index < dirs_.size()) working_dir_ = dirs_.at(outcome.dir_index);
    if (pidfd_ >= 0) {
        child_notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(child_notifier_, &QSocketNotifier::activated, this, &PtySession::on_child_event);
    }
    if (output_ended_) on_output_end(); // the terminal closed before this was told
}

void PtySession::deliver(const QByteArray& bytes) {
    flush_notice();
    emit bytesReceived(bytes);
    // Terminal panes parse the bytes themselves: decoding for nobody would cost every read.
    static const QMetaMethod decoded = QMetaMethod::fromSignal(&PtySession::dataReceived);
    if (isSignalConnected(decoded)) emit dataReceived(decoder_.decode(bytes));
}

void PtySession::on_readable() {
    if (ended_) return;
    QByteArray buffer(READ_CHUNK, Qt::Uninitialized);
    const ssize_t n = ::read(fd_, buffer.data(), size_t(buffer.size()));
    if (n > 0) {
        buffer.truncate(n);
        deliver(buffer);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (waiting_) {
        // Only a child that could not be started closes the terminal this early: its outcome
        // tells the pane why.
        read_notifier_->setEnabled(false);
        output_ended_ = true;
        return;
    }
    end(); // end of file, or EIO once the last slave descriptor closed
}

void PtySession::on_output_end() {
    if (ended_) return;
    output_ended_ = true;
    if (waiting_) return; // told by the start's outcome
    // The terminal closes while the shell exits, a moment before its status can be collected:
    // wait for it (the grace timer bounds the wait for a program that closed its terminal and
    // goes on running).
    if (collect() || !child_notifier_) {
        end();
        return;
    }
    grace_timer_->start();
}

void PtySession::on_child_event() {
    if (!collect()) return;
    if (child_notifier_) child_notifier_->setEnabled(false);
    if (output_ended_) {
        end();
        return;
    }
    // What the shell wrote last may still be on its way through the terminal; the read side ends
    // the session when it drains, or the grace timer does when a background job holds it open.
    if (!ended_ && !reading_paused_) grace_timer_->start();
}

void PtySession::set_reading_paused(bool paused) {
    if (ended_ || paused == reading_paused_) return;
    reading_paused_ = paused;
    if (read_notifier_ && !reader_) read_notifier_->setEnabled(!paused); // a reader thread paces itself
    if (paused) {
        if (grace_timer_) grace_timer_->stop();
    } else if (reaped_ && grace_timer_) {
        grace_timer_->start(); // the program ended while paused: what it left is read first
    }
}

bool PtySession::collect() {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = status_code(st);
        reaped_ = true;
    } else if (r < 0 && errno == ECHILD) {
        reaped_ = true;
    }
    return reaped_;
}

void PtySession::write(const QString& text) {
    write_bytes(text.toUtf8());
}

void PtySession::write_bytes(const QByteArray& bytes) {
    if (ended_ || bytes.isEmpty()) return;
    // Someone types into a pane whose shell still waits its turn: it goes first. What was typed
    // waits in the terminal until the shell reads it.
    if (waiting_)
        if (ShellSpawner* spawner = ShellSpawner::instance()) spawner->hurry(spawn_id_);
    pending_writes_ += bytes;
    flush_writes();
}

void PtySession::on_writable() {
    if (ended_) return;
    flush_writes();
}

namespace {
// Bytes written to the terminal in one turn of the event loop.
constexpr qsizetype WRITE_SLICE = 64 * 1024;
} // namespace

void PtySession::flush_writes() {
    // A program that reads as fast as it is written to (a paste into `cat`) would keep this loop
    // going until the whole text is in: past WRITE_SLICE the rest waits for the next turn of the
    // event loop, so a large paste never holds the window.
    qsizetype written = 0;
    while (!pending_writes_.isEmpty()) {
        if (written >= WRITE_SLICE) {
            write_notifier_->setEnabled(true);
            return;
        }
        const qsizetype piece = std::min(pending_writes_.size(), WRITE_SLICE - written);
        const ssize_t n = ::write(fd_, pending_writes_.constData(), size_t(piece));
        if (n > 0) {
            pending_writes_.remove(0, n);
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The program is not reading: keep the rest and go on when the terminal drains.
            write_notifier_->setEnabled(true);
            return;
        }
        pending_writes_.clear();
        end();
        return;
    }
    if (write_notifier_) write_notifier_->setEnabled(false);
}

void PtySession::set_size(int columns, int rows) {
    if (ended_ || columns <= 0 || rows <= 0) return;
    winsize ws{};
    ws.ws_col = (unsigned short)std::min(columns, 0xffff);
    ws.ws_row = (unsigned short)std::min(rows, 0xffff);
    ::ioctl(fd_, TIOCSWINSZ, &ws);
}

pid_t PtySession::foreground_pgid() const {
    if (ended_ || fd_ < 0) return -1;
    return ::tcgetpgrp(fd_);
}

namespace {

struct SessionMember {
    pid_t pid = 0;
    pid_t group = 0;
    char state = 0;
};

// The processes of the pane's session, read from /proc.
std::vector<SessionMember> session_members(pid_t session) {
    std::vector<SessionMember> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0) continue;
        // After the name: state, ppid, pgrp, session.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 4 || fields[3].toInt() != session || fields[0].isEmpty()) continue;
        members.push_back({pid_t(pid), pid_t(fields[2].toInt()), fields[0].at(0)});
    }
    return members;
}

// Every process group of the pane's session: an interactive shell puts each job in a group of
// its own, and relying on the shell to pass the hang-up on loses jobs when it dies first.
std::vector<pid_t> session_groups(pid_t session) {
    std::vector<pid_t> groups;
    for (const SessionMember& m : session_members(session))
        if (m.group > 0 && std::find(groups.begin(), groups.end(), m.group) == groups.end())
            groups.push_back(m.group);
    return groups;
}

constexpr int STOPPED_GRACE_MS = 3000;

// A job caught stopped by the hang-up (one that touched the terminal after the shell had taken it
// back, or that stops itself again whenever continued) would wait for ever for a continue nobody
// sends: what of the session is still stopped a moment later is ended for good.
void end_stopped_later(pid_t session) {
    QTimer::singleShot(STOPPED_GRACE_MS, QCoreApplication::instance(), [session] {
        for (const SessionMember& m : session_members(session))
            if (m.state == 'T') ::kill(m.pid, SIGKILL);
    });
}

} // namespace

void PtySession::terminate() {
    if (ended_) return;
    if (pid_ > 0) {
        // Looked for before the hang-up: once their parent is gone they hang from init instead.
        const std::vector<StrayProcess> strays = agent_strays(pid_);
        const std::vector<pid_t> groups = session_groups(pid_);
        ::kill(-pid_, SIGHUP);
        for (pid_t group : groups) {
            if (group == pid_) continue;
            ::kill(-group, SIGHUP);
            ::kill(-group, SIGCONT); // a stopped job only sees the hang-up once it runs
        }
        end_strays(strays);
        // Only a shell with jobs of its own can leave one stopped; an idle pane costs no look.
        if (groups.size() > 1) end_stopped_later(pid_);
    }
    end();
}

void PtySession::end() {
    if (ended_) return;
    ended_ = true;
    alive_ = false;
    if (cancelled_) cancelled_->store(true);
    reader_.reset(); // joins the reader: nothing reads the descriptor any more
    if (read_notifier_) read_notifier_->setEnabled(false);
    if (write_notifier_) write_notifier_->setEnabled(false);
    if (grace_timer_) grace_timer_->stop();
    flush_notice();
    if (pid_ > 0 && !collect()) {
        // Collected whenever it ends (a hung-up shell takes a moment); the destructor hands a
        // child that outlives this object to the process-wide reaper.
        if (child_notifier_) {
            disconnect(child_notifier_, nullptr, this, nullptr);
            connect(child_notifier_, &QSocketNotifier::activated, this, [this] {
                if (collect()) child_notifier_->setEnabled(false);
            });
            child_notifier_->setEnabled(true);
        } else {
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                if (collect()) poll->deleteLater();
            });
            poll->start(250);
        }
    } else if (child_notifier_) {
        child_notifier_->setEnabled(false);
    }
    ::close(fd_);
    fd_ = -1;
    emit exited(status_.value_or(-1));
}

} // namespace hd
