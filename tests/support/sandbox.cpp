/*
 * Points the process environment at a temporary folder and puts it back at the end. Changes go
 * through set_env(), which keeps the value it found first, and the destructor restores those
 * values. The environment belongs to the whole process, so sandboxes that overlap must end in
 * reverse order, or the wrong values stay behind.
 */
#include "tests/support/sandbox.h"

#include "base/config.h"
#include "base/notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace hd::test {

Sandbox::Sandbox() {
    QDir().mkpath(home());
    QDir().mkpath(config_home());
    QDir().mkpath(cache_home());
    QDir().mkpath(runtime_home());
    ::chmod(QFile::encodeName(runtime_home()).constData(), 0700);
    set_env("HOME", home().toLocal8Bit());
    set_env("XDG_CONFIG_HOME", config_home().toLocal8Bit());
    set_env("XDG_CACHE_HOME", cache_home().toLocal8Bit());
    set_env("XDG_RUNTIME_DIR", runtime_home().toLocal8Bit());
    for (const char* name : {"HARROWDECK_RENDERER", "VELTRO_RENDERER", "HARROWDECK_CONTEXT_WINDOW",
                             "HARROWDECK_TEACH_CLAUDE", "HARROWDECK_TEACH_CODEX", "HARROWDECK_UPDATE_URL",
                             "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_REMOTE_DEBUGGING"})
        set_env(name, std::nullopt);
    // Comes after the variables are set, so that the configuration is loaded under the sandbox's
    // folders.
    hd::load_config();
    hd::reset_notices(); // each case says its own notices
}

Sandbox::~Sandbox() {
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    hd::load_config();
}

void Sandbox::set_env(const char* name, const std::optional<QByteArray>& value) {
    const QByteArray key(name);
    // If PATH was "/usr/bin" and is set to "/a" and then "/b", "/usr/bin" is what stays saved. A
    // variable that was not set is saved as nullopt, so the destructor unsets it again.
    if (!saved_.count(key)) {
        saved_[key] =
            qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

bool write_text(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(text) == text.size();
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Sandbox::make_folder(const QString& relative) const {
    const QString folder = path(relative);
    QDir().mkpath(folder);
    return QFileInfo(folder).canonicalFilePath();
}

} // namespace hd::test
