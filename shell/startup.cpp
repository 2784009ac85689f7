#include "shell/startup.h"

#include "agent_cli/child_env.h"
#include "base/app_info.h"
#include "base/config.h"
#include "base/focused_wheel.h"
#include "base/themes.h"
#include "files/remote_fs.h"
#include "files/ssh_cli.h"
#include "shell/app_icon.h"
#include "shell/instance_channel.h"
#include "shell/main_window.h"
#include "shell/quit_signals.h"
#include "shell/toolbar_style.h"
#include "terminal/shell_spawner.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hd {
namespace {

// Qt judges a lock file stale by its holder's process id, which may since have gone to another
// process of the same name (ids come round on a busy machine); a start after a crash would then say
// "already running" with nothing running. A live holder keeps a flock on the file, taken before it
// writes its details there: a file with details and no flock is stale.
bool lock_file_is_abandoned(QLockFile& lock, const QString& path) {
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app)) return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return abandoned;
}

void set_if_unset(const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}

int run_ssh_command_line(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return ssh_cli::main(arguments);
}

// A quit signal closes a start-up notice as if the user had pressed OK.
void exec_notice(QMessageBox& box) {
    QuitSignals quit_signals([&box] { box.done(0); });
    box.exec();
}

void show_already_running(qint64 pid) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Harrowdeck is already open"),
                    QStringLiteral("Harrowdeck is already running."));
    const QString where = pid ? QStringLiteral(" (process %1)").arg(pid) : QString();
    box.setInformativeText(QStringLiteral("Switch to the window that is already open%1.\n\n"
                                          "Only one copy can run at a time: each one saves your terminal "
                                          "groups and layout over the same files, so a second would "
                                          "overwrite the first's work.")
                               .arg(where));
    std::fprintf(stderr, "Harrowdeck is already running%s.\n", where.toLocal8Bit().constData());
    exec_notice(box);
}

void show_cannot_start(const QString& error) {
    std::fprintf(stderr, "Harrowdeck cannot start: %s\n", error.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Harrowdeck cannot start"),
                    QStringLiteral("Harrowdeck cannot keep its settings and layout."));
    box.setInformativeText(error);
    exec_notice(box);
}

// Why a small file cannot be written in `dir` (a full disk, a read-only file system), found by
// writing one: the lock names no reason of its own. Empty when the write works.
QString write_failure_in(const QString& dir) {
    QByteArray pattern = QFile::encodeName(dir + QStringLiteral("/.write-check-XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    const QByteArray probe = QByteArray::number(qint64(::getpid())) + "\nharrowdeck\n";
    int error = 0;
    const ssize_t n = ::write(fd, probe.constData(), size_t(probe.size()));
    if (n != ssize_t(probe.size()))
        error = n < 0 ? errno : ENOSPC;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(pattern.constData());
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

void set_browser_switches() {
    QByteArray flags = "--disable-pinch";
    if (load_setting_bool(ALLOW_CROSS_ORIGIN, false)) flags += " --disable-web-security";
    set_if_unset("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (load_setting_bool(WEB_DEVICE, false)) {
        long long port = load_setting_int(DEBUG_PORT, DEFAULT_DEBUG_PORT);
        if (port <= 0 || port > 65535) port = DEFAULT_DEBUG_PORT;
        // Loopback only: the DevTools endpoint has no login and reaches every page of the process,
        // so the panels then browse in a profile of their own (see browser_profile()).
        set_if_unset("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(port));
    }
}

void set_graphics_switches() {
    // The first draw of a window holding a web view compiles shaders, and Mesa (22.x) records each
    // in an index it maps from ~/.cache and only ever grows with ftruncate: a full disk there made
    // that draw die of SIGBUS, at every start. Qt and the web engine keep program binaries in
    // caches of their own, written through ordinary writes, so little is lost.
    if (qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE") ||
        qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DISABLE"))
        return;
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    mark_own_variable("MESA_SHADER_CACHE_DISABLE");
}

InstanceClaim claim_single_instance() {
    InstanceClaim claim;
    QString reason;
    if (!ensure_dirs(&reason)) {
        claim.error = QStringLiteral("Cannot create %1: %2.").arg(config_dir(), reason);
        return claim;
    }
    auto lock = std::make_unique<QLockFile>(lock_file());
    lock->setStaleLockTime(0); // never stale by age; a dead holder is still taken over
    if (lock->tryLock(100)) {
        claim.lock = std::move(lock);
        return claim;
    }
    // Qt also says "lock failed" when something other than a file stands at the lock's path.
    if (lock->error() == QLockFile::LockFailedError && !QFileInfo(lock_file()).isFile()) {
        claim.error =
            QStringLiteral("Cannot create %1: something that is not a file is in the way.").arg(lock_file());
        return claim;
    }
    if (lock->error() == QLockFile::LockFailedError && lock_file_is_abandoned(*lock, lock_file()) &&
        lock->removeStaleLockFile() && lock->tryLock(100)) {
        claim.lock = std::move(lock);
        return claim;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (lock->getLockInfo(&pid, &host, &app)) claim.holder_pid = pid;
        return claim;
    }
    reason = write_failure_in(config_dir());
    if (reason.isEmpty())
        reason = lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                             : QStringLiteral("unknown error");
    claim.error = QStringLiteral("Cannot create %1: %2.").arg(lock_file(), reason);
    return claim;
}

int run_main(int argc, char** argv) {
    // The connection command line keeps the default signal handling: Ctrl+C ends it.
    if (argc > 1 && qstrcmp(argv[1], "ssh") == 0) {
        load_config();
        return run_ssh_command_line(argc - 2, argv + 2);
    }
    // Catch quit signals from the very start; they are acted on once the window exists.
    QuitSignals::install();
    load_config();
    set_browser_switches();
    set_graphics_switches();

    QStringList folders;
    for (int i = 1; i < argc; ++i)
        folders << QString::fromLocal8Bit(argv[i]);
    InstanceClaim claim = claim_single_instance();
    if (!claim.lock) {
        QApplication app(argc, argv);
        // The running copy opens the folders and comes to the front; this start is then done.
        if (claim.held_by_other() && InstanceChannel::hand_over(absolute_folders(folders))) return 0;
        if (claim.held_by_other())
            show_already_running(claim.holder_pid);
        else
            show_cannot_start(claim.error);
        return 1;
    }

    themes::apply(themes::load_saved_name(), false);

    // No AA_ShareOpenGLContexts: the web engine sets its shared GL context up itself when its
    // module is first opened (base/web_engine_loader.h), so a window of painted terminals
    // loads no GL driver.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QApplication::setApplicationDisplayName(QString::fromLatin1(APP_NAME));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QApplication::setOrganizationName(QString::fromLatin1(DEVELOPER));
    // The desktop file's name, so the desktop groups the window under the launcher's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("harrowdeck"));
    QApplication::setWindowIcon(app_icon());
    // Before the first window: the toolbars' overflow arrow is drawn instead of read from a
    // picture file, which would load every image format plugin at start.
    QApplication::setStyle(new ToolbarStyle);
    // From here on a settings look-up reads memory only; the file is read again when it changes.
    watch_settings_file();

    install_focused_wheel();
    // Work waiting on an SSH host ends at quit instead of holding the process (and its lock).
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { cancel_remote_operations(); });
    MainWindow window;
    QuitSignals quit_signals([&window] {
        if (window.close()) QCoreApplication::quit();
    });
    // Each pane starts its shell when first shown; what the folders add to the session is written
    // after that.
    window.hold_saves(true);
    window.open_folders(folders);
    // The window is drawn before the shells of its panes start (the first one excepted), so a
    // project of many terminals shows at once and its prompts follow in order.
    ShellSpawner* spawner = ShellSpawner::instance();
    spawner->hold();
    window.show();
    spawner->release_when_exposed(window.windowHandle());
    window.hold_saves(false);
    InstanceChannel channel;
    QObject::connect(&channel, &InstanceChannel::openRequested, &window, [&window](const QStringList& paths) {
        window.open_folders(paths);
        window.bring_to_front();
    });
    if (!channel.listen())
        std::fprintf(stderr, "Harrowdeck: later starts cannot reach this one: %s\n",
                     channel.error().toLocal8Bit().constData());
    return app.exec();
}

} // namespace hd
