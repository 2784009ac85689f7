#pragma once
// Runs a helper program (git) and collects its standard output, started with posix_spawn rather
// than fork: the background polls run it often, and fork would copy the page tables of the whole
// window each time. Standard input and error are /dev/null; nothing but the program runs (no
// shell). Blocks the calling thread: for pool threads.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

namespace hd {

struct CapturedRun {
    bool started = false;  // the program ran
    bool finished = false; // it ended on its own within the time
    int exit_code = -1;    // its exit code; -1 when it ended by a signal
    QByteArray output;     // its standard output
};

// `program` is a path; `env` the whole environment ("NAME=value"). A set `cancel`, or the time
// running out, kills the program and gives finished false.
CapturedRun run_captured(const QString& program, const QStringList& args, const QString& cwd,
                         const QStringList& env, int timeout_ms, const std::atomic_bool* cancel = nullptr);

} // namespace hd
