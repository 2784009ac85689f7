#pragma once
// One program (a pane's shell) on a pseudo-terminal, joined to the UI thread's event loop: output
// arrives through a socket notifier on the master side (or, for a renderer that parses on a
// thread of its own, through a PtyReader), input is written from the UI thread.
#include "terminal/pty_reader.h"
#include "terminal/pty_spawn.h"
#include "terminal/shell_env.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace hd {

class PtySession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool alive READ alive)

  public:
    // AtOnce starts the child in the constructor, on the calling thread. Queued hands the start
    // to the process-wide ShellSpawner (its helper thread, in the order asked): the terminal
    // exists at once (writes and sizes are kept by it until the program reads them), pid() is -1
    // until spawned() is raised.
    enum class Start { AtOnce, Queued };

    // Starts argv[0] (looked up along the PATH of `env` when it has no "/"), in `working_dir`,
    // else the first existing folder of `fallback_dirs`, else the home folder of `env`, else
    // "/". A program that cannot start, and a working folder that had to be replaced, are told
    // in the output (and in start_error()/notice()); the former then ends the session.
    PtySession(const QStringList& argv, const QString& working_dir, const EnvMap& env,
               QObject* parent = nullptr, const QStringList& fallback_dirs = {}, Start when = Start::AtOnce);
    // Starts a pane's shell as build_shell() made it, showing its notice first.
    PtySession(const ShellCommand& shell, const QString& working_dir, QObject* parent = nullptr,
               const QStringList& fallback_dirs = {}, Start when = Start::AtOnce);
    // Hangs up a session that still runs, without raising exited.
    ~PtySession() override;

    bool alive() const { return alive_; }
    // The program's process id; -1 while a queued start waits, and when it could not start.
    pid_t pid() const { return pid_; }
    // A queued start that has not yet been told its outcome.
    bool waiting() const { return waiting_; }
    // Why the program could not be started; "" when it was.
    QString start_error() const { return start_error_; }
    // Sentences the pane shows before the shell's own output ("" for none): the shell or folder
    // that was used instead of the one asked for.
    QString notice() const { return notice_; }
    // The folder the program was started in.
    QString working_dir() const { return working_dir_; }
    // The program's exit status (its code, or 128 + the signal), once it is known.
    std::optional<int> exit_status() const { return status_; }
    // Whether the ended child has been collected.
    bool reaped() const { return reaped_; }
    // The terminal's foreground process group (-1 when unknown): equal to pid() while the shell
    // itself, not a program it runs, reads the keyboard.
    pid_t foreground_pgid() const;

    // Types the text as UTF-8, unchanged. Whatever the terminal cannot take at once is kept and
    // written, in order, as it drains. Ignored once the session has ended.
    void write(const QString& text);
    void write_bytes(const QByteArray& bytes);
    // Sets the window size; the foreground job gets the usual window-change signal.
    void set_size(int columns, int rows);
    // Hangs up the shell's process group and ends the session (exited is raised before return).
    void terminate();
    // Stops reading the program's output until resumed: a renderer that is behind holds the
    // program back (its writes wait) instead of keeping output without bound. Nothing is lost;
    // a program that ends meanwhile ends the session only once the rest has been read.
    void set_reading_paused(bool paused);
    bool reading_paused() const { return reading_paused_; }

    // Adds a sentence to what the pane shows (for callers that worked around something).
    void add_notice(const QString& sentence);

    // Hands reading to a thread of its own: from then on every read goes to `sink` on that
    // thread instead of to bytesReceived and dataReceived (notices still come as signals, the
    // ones waiting now before this returns). The end of output still ends the session on this
    // object's thread, after every read before it reached the sink. The sink must outlive the
    // reading: until the session ends or is destroyed.
    void read_on_thread(PtyOutputSink* sink);
    // A sink that declined output is asked again.
    void wake_reader();

  signals:
    // A queued start has its program running (pid() is known from now on).
    void spawned();
    // Decoded output, in arrival order; a character split across reads arrives whole.
    void dataReceived(const QString& text);
    // The same output as raw bytes, for renderers that parse bytes themselves.
    void bytesReceived(const QByteArray& bytes);
    // Raised exactly once, when the session ends: the exit status when known, else -1.
    void exited(int status);

  private:
    void start(const QStringList& argv, const QString& working_dir, const EnvMap& env,
               const QStringList& fallback_dirs, Start when);
    void take_child(const SpawnOutcome& outcome);
    void fail_start(const QString& reason);
    void on_readable();
    void on_writable();
    void on_child_event();
    void on_output_end();
    void flush_writes();
    void flush_notice();
    void deliver(const QByteArray& bytes);
    bool collect();
    void end();

    pid_t pid_ = -1;
    int fd_ = -1;
    int pidfd_ = -1;
    bool alive_ = true;
    bool ended_ = false;
    bool reaped_ = false;
    bool reading_paused_ = false;
    bool output_ended_ = false; // the reader met the end of output
    bool waiting_ = false;      // a queued start not yet told
    std::shared_ptr<std::atomic<bool>> cancelled_;
    quint64 spawn_id_ = 0;
    QString program_;
    QStringList dirs_;
    std::optional<int> status_;
    QString start_error_;
    QString notice_;
    QString working_dir_;
    QByteArray pending_notice_;
    QByteArray pending_writes_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QSocketNotifier* read_notifier_ = nullptr;
    QSocketNotifier* write_notifier_ = nullptr;
    QSocketNotifier* child_notifier_ = nullptr;
    QTimer* grace_timer_ = nullptr;
    std::unique_ptr<PtyReader> reader_;
};

} // namespace hd
