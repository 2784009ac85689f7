#include "tests/support/xvfb_server.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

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
    // Each server takes a random display well above the usual ones. Letting Xvfb pick (-displayfd)
    // makes every test start at :0, where a server of another test that is shutting down can take
    // the new one's connection with it.
    for (int attempt = 0; attempt < 20 && display_.isEmpty(); ++attempt) {
        const int number = 200 + int(QRandomGenerator::global()->bounded(3800));
        if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
        const QString display = QLatin1Char(':') + QString::number(number);
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral("Xvfb"));
        // -noreset: by default the server resets when its last client leaves (our probe), and
        // refuses connections while it does.
        process->setArguments({display, QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(width).arg(height)});
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        if (!process->waitForStarted(5000)) return; // no Xvfb on this machine
        QElapsedTimer timer;
        timer.start();
        bool answered = false;
        while (timer.elapsed() < 20000 && process->state() == QProcess::Running) {
            if (server_answers(display)) {
                answered = true;
                break;
            }
            process->waitForFinished(200);
        }
        // A server that lost the display to another one exits (and the answer came from that
        // other one): give it a moment to do so, then try another number.
        if (answered) process->waitForFinished(300);
        if (answered && process->state() == QProcess::Running) {
            display_ = display;
            process_ = std::move(process);
            return;
        }
        process->kill();
        process->waitForFinished(2000);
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
