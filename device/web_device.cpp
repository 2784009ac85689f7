/*
 * Holds the web-device mode's settings and writes the executable that stands in for Chrome.
 * Nothing is cached here, so a shim on disk keeps the ports it was written with until write_shim
 * runs again. env_for_shell only names the shim's path, so a shell can run it only once write_shim
 * has succeeded.
 */
#include "device/web_device.h"

#include "base/config.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace hd::web_device {
namespace {

// The range is checked before narrowing to int, so 4294976629 (2^32 + 9333) gives the fallback
// instead of being cut down to 9333.
int port_setting(const char* key, int fallback) {
    const long long port = load_setting_int(key, fallback);
    return port > 0 && port <= 65535 ? int(port) : fallback;
}

// The shim's interpreter: the system's python3 when there is one, so a project's virtual
// environment on PATH never decides which Python runs it.
QString interpreter() {
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // With no python3 found now, env looks for one each time the shim runs.
    return found.isEmpty() ? QStringLiteral("/usr/bin/env python3") : found;
}

} // namespace

bool is_enabled() {
    return load_setting_bool(WEB_DEVICE, false);
}

bool set_enabled(bool on) {
    return save_setting(WEB_DEVICE, Json(on));
}

int debug_port() {
    return port_setting(DEBUG_PORT, DEFAULT_DEBUG_PORT);
}

int control_port() {
    return port_setting(CONTROL_PORT, DEFAULT_CONTROL_PORT);
}

QString shim_path() {
    return config_dir() + QStringLiteral("/bin/harrowdeck-chrome");
}

QString write_shim(QString* error) {
    const QString path = shim_path();
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
        return QString();
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("the folder cannot be made"));
    // QSaveFile replaces the shim only at commit(), so a failure before that leaves an earlier
    // shim intact, and the new one appears already executable.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    const QByteArray text = shim_text(control_port(), debug_port(), interpreter());
    if (file.write(text) != text.size()) return fail(file.errorString());
    // Runnable by its owner and group, on top of whatever mode the file was made with.
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser |
                             QFileDevice::ExeGroup))
        return fail(file.errorString());
    if (!file.commit()) return fail(file.errorString());
    if (error) error->clear();
    return path;
}

std::map<QString, QString> env_for_shell() {
    if (!is_enabled()) return {};
    return {{QStringLiteral("CHROME_EXECUTABLE"), shim_path()}};
}

} // namespace hd::web_device
