#pragma once
// Records every signal of a TaskRun or CodexTurn (they share one signal set) for the run tests.
#include "tests/support/event_drain.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

namespace hd::test {

struct RunRecord {
    QStringList texts;
    QList<QPair<QString, QString>> tools;
    QList<QPair<QString, bool>> outputs;
    QStringList notes;
    QList<QPair<long long, double>> usages;
    QList<QPair<int, QString>> dones;

    template <typename Run> void attach(Run* run) {
        QObject::connect(run, &Run::text, [this](const QString& t) { texts << t; });
        QObject::connect(run, &Run::tool,
                         [this](const QString& n, const QString& s) { tools << qMakePair(n, s); });
        QObject::connect(run, &Run::output, [this](const QString& b, bool e) { outputs << qMakePair(b, e); });
        QObject::connect(run, &Run::note, [this](const QString& n) { notes << n; });
        QObject::connect(run, &Run::usage, [this](long long t, double c) { usages << qMakePair(t, c); });
        QObject::connect(run, &Run::done, [this](int c, const QString& a) { dones << qMakePair(c, a); });
    }

    // Runs the event loop until `done` came (generous: a loaded CI machine is slow), then until
    // everything already under way has been handled, so a signal that wrongly follows `done` is
    // recorded before the test looks. A run is done only once its process has ended, so nothing
    // of the process can come later than that.
    bool wait_done(int timeout_ms = 180000);
};

// Waits, running the event loop, until `condition` holds.
template <typename F> bool wait_for(F condition, int timeout_ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

inline bool RunRecord::wait_done(int timeout_ms) {
    const bool done = wait_for([this] { return !dones.isEmpty(); }, timeout_ms);
    drain_events();
    return done;
}

inline void apply_vars(Sandbox& sandbox, const std::map<QString, QString>& vars) {
    for (const auto& [name, value] : vars)
        sandbox.set_env(name.toUtf8().constData(), value.toUtf8());
}

// A fake CLI named `name` in `dir` running `script` (bash); `dir` is put first on PATH.
inline bool install_fake_cli(Sandbox& sandbox, const QString& dir, const QString& name,
                             const QByteArray& script) {
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    if (!write_text(path, "#!/bin/bash\n" + script)) return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    sandbox.set_env("PATH", (dir + QStringLiteral(":/usr/bin:/bin")).toUtf8());
    return true;
}

} // namespace hd::test
