#include "tests/support/xvfb_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <unistd.h>

namespace hd::test {

XvfbServer::XvfbServer(int width, int height) {
    for (int attempt = 0; attempt < 40 && display_.isEmpty(); ++attempt) {
        const int number = 100 + int((::getpid() * 7 + attempt * 13) % 800);
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
            QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral("Xvfb"));
        process->setArguments({QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(width).arg(height)});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        if (!process->waitForStarted(5000)) return; // no Xvfb on this machine
        QElapsedTimer timer;
        timer.start();
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        while (timer.elapsed() < 10000 && process->state() == QProcess::Running && !QFileInfo::exists(socket))
            QThread::msleep(20);
        // The socket appears a moment before the server answers; wait until a client gets through.
        bool answers = false;
        while (!answers && timer.elapsed() < 15000 && process->state() == QProcess::Running) {
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral("xdpyinfo"), {});
            answers = probe.waitForFinished(5000) && probe.exitCode() == 0;
            if (!answers) QThread::msleep(50);
        }
        if (answers && process->state() == QProcess::Running && QFileInfo::exists(socket)) {
            display_ = QStringLiteral(":%1").arg(number);
            process_ = std::move(process);
        } else {
            process->kill();
            process->waitForFinished(2000);
        }
    }
}

XvfbServer::~XvfbServer() {
    if (process_) {
        process_->terminate();
        if (!process_->waitForFinished(3000)) process_->kill();
        process_->waitForFinished(2000);
    }
}

QString run_tool(const QString& display, const QString& program, const QStringList& args, int timeout_ms) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(2000);
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace hd::test
