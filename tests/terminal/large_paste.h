#pragma once
// A large multi-line paste for either renderer: about a megabyte of lines (tabs and non-ASCII
// letters among them), the wait for the program that is to read it, and the file it writes.
#include "tests/support/running_processes.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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

// Waits until the shell `shell` runs `name` in the foreground, so that what is typed next
// reaches it and not the shell's line editor.
inline bool wait_for_child(qint64 shell, const QByteArray& name, int wait_ms) {
    return QTest::qWaitFor([&] { return child_named(shell, name) > 0; }, wait_ms);
}

// The bytes of `path` once it holds at least `size` of them (what it holds at the time-out
// otherwise).
inline QByteArray file_once_it_holds(const QString& path, qsizetype size, int wait_ms) {
    QTest::qWaitFor([&] { return QFileInfo(path).size() >= size; }, wait_ms);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace hd::test
