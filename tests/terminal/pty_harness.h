/*
 * Wraps one PtySession and gathers what its signals bring: decoded text, raw bytes, and the number
 * of starts and exits. Nothing here waits; the fields change only as the session emits, so a test
 * lets the event loop run and then looks at them.
 */
#pragma once
// A PtySession with its output and exits recorded, for tests that drive real shells.
#include "terminal/pty_session.h"

#include <QRegularExpression>
#include <QStringList>
#include <memory>

namespace hd::test {

struct PtyHarness {
    std::unique_ptr<PtySession> session;
    QString output;
    QStringList chunks;
    QByteArray bytes;
    int exits = 0;
    // Stays -2 until the first exit is seen.
    int last_status = -2;

    int spawned = 0;

    PtyHarness(const QStringList& argv, const QString& cwd, const EnvMap& env,
               const QStringList& fallbacks = {}, PtySession::Start when = PtySession::Start::AtOnce)
        : session(std::make_unique<PtySession>(argv, cwd, env, nullptr, fallbacks, when)) {
        // The slots keep this, so the harness must stay at its address; with the session as
        // context, the connections end with it.
        QObject::connect(session.get(), &PtySession::spawned, session.get(), [this] { ++spawned; });
        QObject::connect(session.get(), &PtySession::dataReceived, session.get(), [this](const QString& t) {
            output += t;
            chunks << t;
        });
        QObject::connect(session.get(), &PtySession::bytesReceived, session.get(),
                         [this](const QByteArray& b) { bytes += b; });
        QObject::connect(session.get(), &PtySession::exited, session.get(), [this](int s) {
            ++exits;
            last_status = s;
        });
    }

    // The output without escape sequences and carriage returns.
    QString plain() const {
        static const QRegularExpression csi(QStringLiteral("\x1b\\[[0-9;?>=]*[ -/]*[@-~]"));
        static const QRegularExpression osc(QStringLiteral("\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)"));
        static const QRegularExpression other(QStringLiteral("\x1b[()][0-9A-Za-z]|\x1b[=>78MDEc]"));
        QString s = output;
        // Takes out title and similar strings whole, text included: ESC ]0;title BEL ls becomes
        // ls.
        s.remove(osc);
        s.remove(csi);
        s.remove(other);
        s.remove(QLatin1Char('\r'));
        return s;
    }
};

} // namespace hd::test
