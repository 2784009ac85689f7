#include "base/config.h"

#include "base/atomic_file.h"
#include "base/notices.h"
#include "base/state_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hd {
namespace {

Config g_config;
bool g_loaded = false;
QString g_renderer;
// settings.json as last read or written. Look-ups are served from here: while the watch runs
// (the program's normal state) a look-up costs no system call, and the file is looked at again
// only after the watch reported a change in the configuration folder. Without the watch (before
// the application object exists, in tests) each look-up compares the file's stamp.
struct SettingsStore {
    std::mutex mutex; // two threads saving at once must not lose a key
    bool loaded = false;
    QString path;
    std::optional<FileStamp> stamp;
    Json values = Json::object();
};

SettingsStore& settings_store() {
    static SettingsStore store;
    return store;
}

std::atomic<bool> g_settings_watched{false};
std::atomic<bool> g_settings_changed{true};
QFileSystemWatcher* g_settings_watcher = nullptr; // UI thread only
QString g_settings_watch_path;                    // the file the watch is for; set before g_settings_watched

const char* const SETTINGS_DEFAULTS = "settings start from their defaults";

// Brings the store up to date with the file; the store's lock is held. `force_look` looks at the
// file's stamp even while the watch reports no change (saves do, so an edit from outside that the
// watch has not delivered yet is not written over).
void refresh_settings(SettingsStore& s, bool force_look) {
    const QString path = config().settings_file;
    if (s.loaded && s.path == path) {
        // The watch covers one configuration folder (tests switch folders while it runs).
        if (!force_look && g_settings_watched.load(std::memory_order_acquire) &&
            path == g_settings_watch_path && !g_settings_changed.exchange(false, std::memory_order_acq_rel))
            return;
        if (file_stamp(path) == s.stamp) return;
    }
    ReadOptions options;
    options.owner_only = true; // a copy left readable by others is closed as soon as it is seen
    StateRead r = load_state_object(path, QString::fromLatin1(SETTINGS_DEFAULTS), options);
    s.loaded = true;
    s.path = path;
    s.stamp = r.stamp;
    s.values = std::move(r.value);
}

bool make_folder(const QString& path, QString* reason) {
    QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    for (qsizetype i = 1; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/') continue;
        const QByteArray part = name.left(i);
        if (::mkdir(part.constData(), 0777) == 0 || errno == EEXIST) continue;
        const int error = errno;
        struct stat st {};
        if (::stat(part.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (reason) *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (reason) *reason = QStringLiteral("something that is not a folder is in the way");
    return false;
}

QString env_or_empty(const char* name) {
    return qEnvironmentVariable(name);
}

QString home_folder() {
    QString home = env_or_empty("HOME");
    if (!home.isEmpty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::rootPath();
}

// A folder from an XDG variable; set but empty counts as unset.
QString xdg_root(const char* var, const QString& home, const char* fallback) {
    const QString value = env_or_empty(var);
    if (!value.isEmpty()) return value;
    return home + QLatin1Char('/') + QLatin1String(fallback);
}

void copy_legacy_folder(const QString& config_root, const QString& config_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(config_dir.toStdString());
    if (fs::exists(target, ec)) return;
    const fs::path legacy = fs::path(config_root.toStdString()) / "veltro";
    if (!fs::is_directory(legacy, ec)) return;
    // Best effort: whatever could be copied is kept.
    fs::copy(legacy, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
}

} // namespace

void load_config() {
    Config c;
    c.home = home_folder();
    const QString config_root = xdg_root("XDG_CONFIG_HOME", c.home, ".config");
    const QString cache_root = xdg_root("XDG_CACHE_HOME", c.home, ".cache");
    c.config_dir = config_root + QStringLiteral("/harrowdeck");
    c.runtime_dir = c.config_dir + QStringLiteral("/runtime");
    c.cache_dir = cache_root + QStringLiteral("/harrowdeck");
    c.session_file = c.config_dir + QStringLiteral("/session.json");
    c.settings_file = c.config_dir + QStringLiteral("/settings.json");
    c.lock_file = c.config_dir + QStringLiteral("/instance.lock");

    copy_legacy_folder(config_root, c.config_dir);

    const bool has_new = qEnvironmentVariableIsSet("HARROWDECK_RENDERER");
    const bool has_old = qEnvironmentVariableIsSet("VELTRO_RENDERER");
    c.renderer_pinned = has_new || has_old;
    if (has_new)
        c.start_renderer = normalize_renderer(env_or_empty("HARROWDECK_RENDERER"));
    else if (has_old)
        c.start_renderer = normalize_renderer(env_or_empty("VELTRO_RENDERER"));
    else
        c.start_renderer = QStringLiteral("native");

    c.context_window = parse_context_window(env_or_empty("HARROWDECK_CONTEXT_WINDOW"));
    c.teach_claude = parse_switch(env_or_empty("HARROWDECK_TEACH_CLAUDE"), true);
    c.teach_codex = parse_switch(env_or_empty("HARROWDECK_TEACH_CODEX"), true);

    g_config = c;
    g_renderer = c.start_renderer;
    g_loaded = true;
    std::lock_guard lock(settings_store().mutex);
    settings_store().loaded = false;
}

const Config& config() {
    if (!g_loaded) load_config();
    return g_config;
}

QString web_dir() {
    // Installed builds keep it in share/harrowdeck/web; a build tree keeps it beside the program.
    const QString exe_dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {exe_dir + QStringLiteral("/web"), exe_dir + QStringLiteral("/../share/harrowdeck/web")}) {
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    }
    return exe_dir + QStringLiteral("/web");
}

bool ensure_dirs(QString* reason) {
    return make_folder(config().config_dir, reason) && make_folder(config().runtime_dir, reason);
}

std::optional<long long> parse_context_window(const QString& raw) {
    if (raw.isEmpty()) return std::nullopt;
    QString text = raw.trimmed().toLower();
    text.remove(QLatin1Char('_'));
    text.remove(QLatin1Char(','));
    double factor = 1.0;
    if (text.endsWith(QLatin1Char('k'))) {
        factor = 1e3;
        text.chop(1);
    } else if (text.endsWith(QLatin1Char('m'))) {
        factor = 1e6;
        text.chop(1);
    }
    text = text.trimmed();
    // A plain decimal number with an optional fraction and exponent; no hex, no words.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok) * factor;
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < 1 || whole > 9.2e18) return std::nullopt;
    return (long long)whole;
}

bool parse_switch(const QString& value, bool unset) {
    if (value.isNull()) return unset;
    const QString v = value.trimmed().toLower();
    return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") ||
             v == QLatin1String("off"));
}

Json load_setting(const char* key, const Json& fallback) {
    config(); // loading the configuration takes the store's lock itself: never under it
    SettingsStore& s = settings_store();
    std::lock_guard lock(s.mutex);
    refresh_settings(s, false);
    auto it = s.values.find(key);
    return it == s.values.end() ? fallback : *it;
}

QString load_setting_string(const char* key, const QString& fallback) {
    const Json v = load_setting(key);
    return v.is_string() ? to_qstring(v) : fallback;
}

bool load_setting_bool(const char* key, bool fallback) {
    const Json v = load_setting(key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

long long load_setting_int(const char* key, long long fallback) {
    const Json v = load_setting(key);
    Json wrapper = Json::object();
    wrapper["v"] = v;
    return json_int(wrapper, "v", fallback);
}

bool save_setting(const char* key, const Json& value) {
    config(); // as in load_setting
    SettingsStore& s = settings_store();
    std::lock_guard lock(s.mutex);
    const QString notice_key = QStringLiteral("save:settings");
    QString reason;
    if (!ensure_dirs(&reason)) {
        post_notice(notice_key, QStringLiteral("Settings could not be saved: %1 cannot be created: %2.")
                                    .arg(config().config_dir, reason));
        return false;
    }
    refresh_settings(s, true);
    // The change holds for this run even when it cannot be written; the next save that works
    // writes it with the rest.
    s.values[key] = value;
    const WriteResult written = write_state_file(
        config().settings_file, QByteArray::fromStdString(dump_json(s.values)), FileMode::OwnerOnly);
    if (!written) {
        post_notice(notice_key, QStringLiteral("Settings could not be saved to %1: %2.")
                                    .arg(config().settings_file, written.reason));
        return false;
    }
    s.stamp = file_stamp(config().settings_file);
    clear_notice(notice_key);
    return true;
}

void watch_settings_file() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || g_settings_watcher) return;
    if (!ensure_dirs()) return;
    auto* watcher = new QFileSystemWatcher(app);
    const QString file = config().settings_file;
    auto arm = [watcher, file] {
        if (QFileInfo::exists(file) && !watcher->files().contains(file)) watcher->addPath(file);
    };
    auto changed = [arm] {
        g_settings_changed.store(true, std::memory_order_release);
        arm(); // a save by rename ends the watch on the file; the folder's notice brings it back
    };
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, changed);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, changed);
    if (!watcher->addPath(config().config_dir)) {
        delete watcher; // no watch: every look-up keeps comparing the stamp
        return;
    }
    arm();
    QObject::connect(watcher, &QObject::destroyed, [] {
        g_settings_watched.store(false, std::memory_order_release);
        g_settings_watcher = nullptr;
    });
    g_settings_watcher = watcher;
    g_settings_watch_path = file;
    g_settings_changed.store(true, std::memory_order_release);
    g_settings_watched.store(true, std::memory_order_release);
}

bool settings_watched() {
    return g_settings_watched.load(std::memory_order_acquire);
}

QString normalize_renderer(const QString& value) {
    return value == QLatin1String("native") ? QStringLiteral("native") : QStringLiteral("xterm");
}

QString get_renderer() {
    config();
    return g_renderer;
}

void set_renderer(const QString& value) {
    config();
    g_renderer = normalize_renderer(value);
}

std::optional<long long> get_context_window() {
    return config().context_window;
}

std::optional<QString> sound_for(const QString& kind, const QString& dir) {
    // Freedesktop sound theme files stand in for the system sounds of other desktops.
    static const char* const ASK[] = {"window-question.oga", "dialog-warning.oga", "bell.oga"};
    static const char* const DONE[] = {"complete.oga", "message.oga", "dialog-information.oga"};
    const char* const* list = nullptr;
    if (kind == QLatin1String("ask"))
        list = ASK;
    else if (kind == QLatin1String("done"))
        list = DONE;
    else
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(list[i]);
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

} // namespace hd
