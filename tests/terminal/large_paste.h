#pragma once
// A large multi-line paste for either renderer: about a megabyte of lines (tabs and non-ASCII
// letters among them), and a wait until the shell's foreground program of a given name runs, so
// that the paste reaches that program and not the shell's line editor.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

namespace hd::test {

// Every line ends with a line feed, the last one too; no line comes near the terminal's
// line limit.
inline QString large_paste_text(qsizetype size = 1 << 20) {
    QString text;
    text.reserve(size + 100);
    for (int i = 0; text.size() < size; ++i)
        text += QStringLiteral("line %1\tcaf\u00e9 \u00fcber \u2014 the quick brown fox {%2}\n")
                    .arg(i, 6, 10, QLatin1Char('0'))
                    .arg(QString(i % 90, QLatin1Char('x')));
    return text;
}

// Whether a process named `name` whose parent is `parent` runs, within `wait_ms`.
inline bool wait_for_child(qint64 parent, const QString& name, int wait_ms) {
    return QTest::qWaitFor(
        [&] {
            const QStringList children =
                QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& pid : children) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!stat.open(QIODevice::ReadOnly)) continue;
                const QByteArray line = stat.readAll();
                // "pid (comm) state ppid ...": comm may hold blanks, so read from its closing bracket.
                const qsizetype close = line.lastIndexOf(')');
                const qsizetype open = line.indexOf('(');
                if (open < 0 || close < open) continue;
                const QList<QByteArray> rest = line.mid(close + 2).split(' ');
                if (rest.size() > 1 && rest[1].toLongLong() == parent &&
                    QString::fromUtf8(line.mid(open + 1, close - open - 1)) == name)
                    return true;
            }
            return false;
        },
        wait_ms);
}

} // namespace hd::test
