#pragma once
// The machine's running processes as /proc tells them (zombies left out: they run no more), and
// the ones below a given process, for tests that check what a program leaves running.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace hd::test {

struct RunningProcess {
    qint64 pid = 0;
    qint64 parent = 0;
    QByteArray name; // the kernel's short name (comm)
};

inline QList<RunningProcess> running_processes() {
    QList<RunningProcess> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state parent ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] == "Z") continue;
        out.push_back({pid.toLongLong(), rest[1].toLongLong(), line.mid(open + 1, close - open - 1)});
    }
    return out;
}

// Everything running below `root`: its children, their children, and so on.
inline QList<RunningProcess> processes_below(qint64 root) {
    const QList<RunningProcess> all = running_processes();
    QList<RunningProcess> out;
    QList<qint64> parents{root};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const RunningProcess& p : all)
            if (p.parent == parent) {
                out.push_back(p);
                parents.push_back(p.pid);
            }
    }
    return out;
}

// A running child of `parent` named `name`; 0 for none.
inline qint64 child_named(qint64 parent, const QByteArray& name) {
    for (const RunningProcess& p : running_processes())
        if (p.parent == parent && p.name == name) return p.pid;
    return 0;
}

// Whether none of `pids` runs any more.
inline bool none_running(const QList<qint64>& pids) {
    for (const RunningProcess& p : running_processes())
        if (pids.contains(p.pid)) return false;
    return true;
}

} // namespace hd::test
