#pragma once
// Runs the built harrowdeck program as a child process, the way a user starts it.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

#include "tests/support/test_paths.h"

namespace hd::test {

// Waits until none of these processes runs any more (their /proc entries are gone, or only
// their zombies are left).
bool wait_processes_gone(const QList<qint64>& pids, int timeout_ms = 60000);

struct ProgramResult {
    bool finished = false; // false: it was still running at the time-out and has been killed
    int exit_code = -1;
    bool crashed = false;
    QByteArray out, err;
};

// The current (sandboxed) environment, with widgets drawn offscreen.
QProcessEnvironment program_environment();

class ProgramRun {
  public:
    explicit ProgramRun(const QStringList& args, const QProcessEnvironment& env = program_environment());
    ~ProgramRun(); // kills the program if it still runs
    qint64 pid() const;
    bool running() const;
    // Waits until `condition` holds or the time runs out.
    bool wait_until(const std::function<bool()>& condition, int timeout_ms = 15000);
    ProgramResult wait_for_exit(int timeout_ms = 15000);
    void signal(int sig);
    // Standard error so far (kept for wait_for_exit too).
    QByteArray peek_stderr();

  private:
    std::unique_ptr<QProcess> process_;
    QByteArray err_so_far_;
};

// Hands `address` to the running program through its control port ("open <address>"), once the
// port listens; true when the program took the line (an orderly hang-up; a caller it turned
// away is reset).
bool open_in_program(ProgramRun& run, quint16 port, const QString& address, int timeout_ms);

ProgramResult run_program(const QStringList& args, const QProcessEnvironment& env = program_environment(),
                          int timeout_ms = 20000);

} // namespace hd::test
