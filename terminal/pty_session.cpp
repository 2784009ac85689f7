#include "terminal/pty_session.h"

#include "terminal/agent_strays.h"
#include "terminal/child_reaper.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// Plain strings for the child, which may not allocate.
const char* errno_words(int err) {
    switch (err) {
    case ENOENT:
        return "no such file or directory";
    case EACCES:
        return "permission denied";
    case ENOEXEC:
        return "not an executable program";
    case ENOTDIR:
        return "a part of its path is not a folder";
    case ELOOP:
        return "too many symbolic links";
    case E2BIG:
        return "the argument list is too long";
    case ENOMEM:
        return "out of memory";
    case ETXTBSY:
        return "the file is being written";
    case EISDIR:
        return "it is a folder";
    default:
        return "the system refused to run it";
    }
}

void child_write(const char* s) {
    size_t left = std::strlen(s);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, s, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s += n;
        left -= size_t(n);
    }
}

struct CStrings {
    std::vector<QByteArray> store;
    std::vector<char*> ptrs;
    explicit CStrings(const QStringList& items) {
        store.reserve(size_t(items.size()));
        for (const QString& s : items)
            store.push_back(s.toLocal8Bit());
        for (QByteArray& b : store)
            ptrs.push_back(b.data());
        ptrs.push_back(nullptr);
    }
    char** data() { return ptrs.data(); }
};

QByteArray dim_line(const QString& text) {
    return "\x1b[2m" + text.toUtf8() + "\x1b[0m\r\n";
}
QByteArray error_line(const QString& text) {
    return "\x1b[31m" + text.toUtf8() + "\x1b[0m\r\n";
}

} // namespace

PtySession::PtySession(const QStringList& argv, const QString& working_dir, const EnvMap& env,
                       QObject* parent, const QStringList& fallback_dirs)
    : QObject(parent) {
    start(argv, working_dir, env, fallback_dirs);
}

PtySession::PtySession(const ShellCommand& shell, const QString& working_dir, QObject* parent,
                       const QStringList& fallback_dirs)
    : QObject(parent) {
    if (!shell.notice.isEmpty()) add_notice(shell.notice);
    start(shell.argv, working_dir, shell.env, fallback_dirs);
}

PtySession::~PtySession() {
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
    pending_notice_ += error_line(reason);
    // Raised from the event loop, so whoever made the session has connected by then.
    QTimer::singleShot(0, this, [this] {
        flush_notice();
        emit exited(127);
    });
}

void PtySession::start(const QStringList& argv, const QString& working_dir, const EnvMap& env,
                       const QStringList& fallback_dirs) {
    if (argv.isEmpty() || argv.first().isEmpty()) {
        fail_start(QStringLiteral("No program was given to run."));
        return;
    }
    // Resolved before forking, so the child only has to exec.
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

    CStrings c_argv(argv);
    CStrings c_env(env_lines(env));
    CStrings c_dirs(dirs);
    const QByteArray c_program = QFile::encodeName(resolved);
    const QByteArray failure_prefix = "\r\nCould not start " + program.toLocal8Bit() + ": ";
    rlimit lim{};
    const int max_fd = (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
                           ? int(std::min<rlim_t>(lim.rlim_cur, 1 << 20))
                           : 65536;

    int master = -1;
    // Signals wait until the child has reset its handlers: one arriving in between would run the
    // program's own handlers (the quit signal's, say) inside the child.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid != 0) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        fail_start(QStringLiteral("Could not open a terminal: %1.")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls from here on.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
            ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
            for (int fd = 3; fd < max_fd; ++fd)
                ::close(fd);
        bool entered = false;
        for (char** d = c_dirs.data(); *d && !entered; ++d)
            entered = ::chdir(*d) == 0;
        ::execve(c_program.constData(), c_argv.data(), c_env.data());
        const int err = errno;
        child_write(failure_prefix.constData());
        child_write(errno_words(err));
        child_write(".\r\n");
        ::_exit(127);
    }

    pid_ = pid;
    fd_ = master;
    ::fcntl(fd_, F_SETFD, ::fcntl(fd_, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    pidfd_ = open_pidfd(pid_);

    read_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(read_notifier_, &QSocketNotifier::activated, this, &PtySession::on_readable);
    write_notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    write_notifier_->setEnabled(false);
    connect(write_notifier_, &QSocketNotifier::activated, this, &PtySession::on_writable);
    grace_timer_ = new QTimer(this);
    grace_timer_->setSingleShot(true);
    grace_timer_->setInterval(EXIT_GRACE_MS);
    connect(grace_timer_, &QTimer::timeout, this, &PtySession::end);
    if (pidfd_ >= 0) {
        child_notifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(child_notifier_, &QSocketNotifier::activated, this, &PtySession::on_child_event);
    }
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
    end(); // end of file, or EIO once the last slave descriptor closed
}

void PtySession::on_output_end() {
    if (ended_) return;
    output_ended_ = true;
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

// Every process group of the pane's session: an interactive shell puts each job in a group of
// its own, and relying on the shell to pass the hang-up on loses jobs when it dies first.
std::vector<pid_t> session_groups(pid_t session) {
    std::vector<pid_t> groups;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        if (close < 0) continue;
        // After the name: state, ppid, pgrp, session.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 4 || fields[3].toInt() != session) continue;
        const pid_t group = pid_t(fields[2].toInt());
        if (group > 0 && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    }
    return groups;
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
    }
    end();
}

void PtySession::end() {
    if (ended_) return;
    ended_ = true;
    alive_ = false;
    reader_.reset(); // joins the reader: nothing reads the descriptor any more
    if (read_notifier_) read_notifier_->setEnabled(false);
    if (write_notifier_) write_notifier_->setEnabled(false);
    if (grace_timer_) grace_timer_->stop();
    flush_notice();
    if (!collect()) {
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
