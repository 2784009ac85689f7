#include "tests/support/xvfb_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace hd::test {
namespace {

bool server_answers(const QString& display) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("xdpyinfo"), {});
    return probe.waitForFinished(5000) && probe.exitCode() == 0;
}

} // namespace

XvfbServer::XvfbServer(int width, int height) {
    // Xvfb picks a free display itself and writes its number to the pipe (-displayfd), so servers
    // started at the same moment by other tests never fight over one.
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("Xvfb"));
    process->setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(width).arg(height)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    ::close(fds[1]);
    if (!process->waitForStarted(5000)) {
        ::close(fds[0]);
        return; // no Xvfb on this machine
    }
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && !number.contains('\n')) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            if (process->state() != QProcess::Running) break;
            continue;
        }
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, int(n));
    }
    ::close(fds[0]);
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (number.trimmed().isEmpty() || process->state() != QProcess::Running || !server_answers(display)) {
        process->kill();
        process->waitForFinished(2000);
        return;
    }
    display_ = display;
    process_ = std::move(process);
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
