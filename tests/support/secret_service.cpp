/*
 * Starts a private D-Bus session bus and a keyring daemon on it, all within the constructor, and
 * hands their address to this process and to child programs. The order matters: the bus must print
 * its address before environment() can pass it on, and the keyring needs that address to join the
 * right bus. Each failing step leaves a reason in error_ and returns early, which ok() reports.
 * Construction succeeds only after a secret has been stored and read back.
 */
#include "tests/support/secret_service.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace hd::test {
namespace {

// A test that crashes or is killed takes its servers with it.
void end_with_parent() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

SecretService::SecretService() {
    // A bus that starts no services on demand: a call that arrives before the keyring is up fails
    // at once instead of starting a second keyring daemon that waits for someone to unlock it.
    const QString config = dir_.path() + QStringLiteral("/bus.conf");
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // The socket is created inside the temporary folder, and the policy lets any client own names
    // and send messages, which the keyring and the test programs need.
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=" +
               QFile::encodeName(dir_.path()) +
               "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    bus_ = std::make_unique<QProcess>();
    // The modifier runs in the child before the program is executed, so the death signal is
    // already set when dbus-daemon begins.
    bus_->setChildProcessModifier(end_with_parent);
    // With --nofork the process held in bus_ is the daemon itself, so the destructor can end it
    // directly and the death signal, which a forked child would not inherit, stays in force. The
    // address goes to descriptor 1, standard output.
    bus_->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!bus_->waitForStarted(10000)) {
        error_ = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // One budget of 15 seconds covers both the address and the keyring's readiness. It is tested
    // only between rounds, so a slow probe can run past it.
    QDeadlineTimer deadline(15000);
    QByteArray line;
    // Output may come in pieces; reading on to the newline keeps half an address from being used.
    while (!line.contains('\n') && !deadline.hasExpired())
        if (bus_->waitForReadyRead(200)) line += bus_->readAllStandardOutput();
    address_ = QString::fromLocal8Bit(line).trimmed();
    if (address_.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    // Sets the variable for this process as well, so D-Bus code running in the test itself reaches
    // the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
    keyring_ = std::make_unique<QProcess>();
    keyring_->setChildProcessModifier(end_with_parent);
    keyring_->setProcessEnvironment(environment());
    // It reads the password, forks into the background and ends with the bus.
    keyring_->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring_->waitForStarted(10000)) {
        error_ = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    keyring_->write("throwaway-test-password\n");
    keyring_->waitForBytesWritten(5000); // no event loop runs here to send it otherwise
    // Closing the channel gives the daemon the end of its input, after the password has been
    // written out.
    keyring_->closeWriteChannel();
    // Ready once the keyring owns its name on the bus and a store and look-up round trip works.
    while (!deadline.hasExpired()) {
        QProcess owner;
        owner.setProcessEnvironment(environment());
        owner.start(QStringLiteral("dbus-send"),
                    {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
        owner.waitForFinished(5000);
        const QByteArray owned = owner.readAllStandardOutput();
        // The question goes to the bus, not to the keyring, so it can be asked before the keyring
        // is there. A failed dbus-send prints no "boolean true" either and is simply tried again.
        if (!owned.contains("boolean true")) {
            QThread::msleep(30);
            continue;
        }
        QProcess probe;
        probe.setProcessEnvironment(environment());
        probe.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label=probe"),
                                                    QStringLiteral("harrowdeck-probe"), QStringLiteral("1")});
        probe.waitForStarted(5000);
        // Written without a newline, because lookup() returns the output untrimmed and the
        // comparison below is exact.
        probe.write("x");
        probe.waitForBytesWritten(5000);
        probe.closeWriteChannel();
        const bool finished = probe.waitForFinished(20000);
        if (!finished) {
            probe.kill();
            probe.waitForFinished(2000);
        }
        // The exit code alone would not show that the secret can be read back; the look-up does.
        // Returning here leaves error_ empty, which makes ok() true.
        if (probe.exitCode() == 0 &&
            lookup({QStringLiteral("harrowdeck-probe"), QStringLiteral("1")}) == QLatin1String("x"))
            return;
        QThread::msleep(50);
    }
    // The daemon's own output is filled in last, so a "%1" inside it is not taken for a
    // placeholder.
    error_ = QStringLiteral("the keyring did not answer (%1, exit %2): %3")
                 .arg(keyring_->state() == QProcess::NotRunning ? QStringLiteral("gone")
                                                                : QStringLiteral("running"))
                 .arg(keyring_->exitCode())
                 .arg(QString::fromLocal8Bit(keyring_->readAllStandardError() +
                                             keyring_->readAllStandardOutput()));
}

SecretService::~SecretService() {
    // The keyring that went into the background is no longer the process in keyring_; ending the
    // bus afterwards is what takes it down.
    for (auto* p : {keyring_.get(), bus_.get()}) {
        if (!p) continue;
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

QProcessEnvironment SecretService::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    return env;
}

QString SecretService::lookup(const QStringList& attributes) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    p.waitForFinished(10000);
    // A failed or timed-out secret-tool also ends up as an empty string here, so empty does not
    // prove that the secret is absent.
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace hd::test
