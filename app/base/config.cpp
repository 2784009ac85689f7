/*
 * Works out the program's folders and start options from environment variables, and reads and
 * writes single keys of one JSON settings file. load_config fills a Config and stores it in a
 * file-level global; config() loads it on first use, and the folder, setting and renderer
 * functions reach the paths and values through it. Each save rewrites the whole settings file
 * under a mutex. The renderer in use is held apart from the Config, so it can change during a run
 * while the start value stays as it was.
 */
#include "app/base/config.h"

#include "app/base/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace hd {
namespace {

Config g_config;
bool g_loaded = false;
// Starts as start_renderer; set_renderer changes it in memory only, so the choice is not written
// to the settings file here.
QString g_renderer;
std::mutex g_settings_mutex; // two threads saving at once must not lose a key

QString env_or_empty(const char* name) {
    return qEnvironmentVariable(name);
}

QString home_folder() {
    QString home = env_or_empty("HOME");
    if (!home.isEmpty()) return home;
    // getpwuid returns null when the user id has no entry, and its result lives in static storage,
    // so the folder is copied into a QString at once.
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

// Copies only while the new config folder does not exist, so it has to run before anything creates
// that folder. Once the target is there, later starts leave it alone. The source folder stays in
// place.
void copy_legacy_folder(const QString& config_root, const QString& config_dir) {
    namespace fs = std::filesystem;
    // The error_code overloads report a missing folder or a denied permission here instead of
    // throwing out of start-up.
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

    // Must come before the first save: save_setting calls ensure_dirs, which creates config_dir,
    // and the copy would then be skipped.
    copy_legacy_folder(config_root, c.config_dir);

    // Being set is what counts here, even with an empty value: an empty variable pins the renderer
    // and normalizes to "xterm", while with neither variable set the start value is "native". The
    // first name wins when both are set.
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
    // An unset variable arrives as a null string, which parse_switch tells apart from a set but
    // empty one. Both end up as true here.
    c.teach_claude = parse_switch(env_or_empty("HARROWDECK_TEACH_CLAUDE"), true);
    c.teach_codex = parse_switch(env_or_empty("HARROWDECK_TEACH_CODEX"), true);

    g_config = c;
    g_renderer = c.start_renderer;
    g_loaded = true;
}

// Loads on the first call. The reference points at the global, so a second load_config changes
// what earlier callers see and also resets the renderer.
const Config& config() {
    if (!g_loaded) load_config();
    return g_config;
}

QString web_dir() {
    // Installed builds keep it in share/harrowdeck/web; a build tree keeps it beside the program.
    const QString exe_dir = QCoreApplication::applicationDirPath();
    // The folder beside the program wins over the installed one. With the program in /usr/bin the
    // second candidate cleans up to /usr/share/harrowdeck/web. When neither is a folder, the first
    // path is returned anyway, so the result may not exist.
    for (const QString& candidate :
         {exe_dir + QStringLiteral("/web"), exe_dir + QStringLiteral("/../share/harrowdeck/web")}) {
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    }
    return exe_dir + QStringLiteral("/web");
}

bool ensure_dirs() {
    QDir dir;
    return dir.mkpath(config().config_dir) && dir.mkpath(config().runtime_dir);
}

// Reads a token count with an optional k or m suffix: "200_000" gives 200000, "1.5k" gives 1500
// and "1m" gives 1000000. Empty, malformed, zero and negative input all give nullopt.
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
    // Trimmed again because cutting the suffix can leave a space behind, as in "200 k". A lone "k"
    // leaves nothing and fails the pattern.
    text = text.trimmed();
    // A plain decimal number with an optional fraction and exponent; no hex, no words.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)(e[+-]?\\d+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok) * factor;
    if (!ok || !std::isfinite(value) || value <= 0) return std::nullopt;
    const double whole = std::trunc(value);
    // A fraction is cut off first, so "0.5" becomes 0 and is refused, while "0.5k" gives 500. The
    // upper bound stays below the largest long long (about 9.22e18), which keeps the cast defined.
    if (whole < 1 || whole > 9.2e18) return std::nullopt;
    return (long long)whole;
}

// Only the four off words, in any case and with spaces around them, turn a switch off; other text,
// even an empty value, turns it on.
bool parse_switch(const QString& value, bool unset) {
    if (value.isNull()) return unset;
    const QString v = value.trimmed().toLower();
    return !(v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("no") ||
             v == QLatin1String("off"));
}

Json load_setting(const char* key, const Json& fallback) {
    const Json store = read_json_file(config().settings_file);
    if (!store.is_object()) return fallback;
    auto it = store.find(key);
    return it == store.end() ? fallback : *it;
}

QString load_setting_string(const char* key, const QString& fallback) {
    const Json v = load_setting(key);
    return v.is_string() ? to_qstring(v) : fallback;
}

bool load_setting_bool(const char* key, bool fallback) {
    const Json v = load_setting(key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

// The value is wrapped in a one-key object because json_int looks a number up by key.
long long load_setting_int(const char* key, long long fallback) {
    const Json v = load_setting(key);
    Json wrapper = Json::object();
    wrapper["v"] = v;
    return json_int(wrapper, "v", fallback);
}

bool save_setting(const char* key, const Json& value) {
    // The lock spans read, change and write. Without that, two threads could both read the old
    // store and the later write would drop the other's key. It covers threads of this process
    // only.
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    if (!ensure_dirs()) return false;
    Json store = read_json_file(config().settings_file);
    if (!store.is_object()) store = Json::object();
    store[key] = value;
    const std::string text = dump_json(store);
    return write_state_file(config().settings_file, QByteArray::fromStdString(text), FileMode::OwnerOnly).ok;
}

// Whatever is stored, only an exact "codex" selects it; a missing or odd value reads as "claude".
QString get_active_agent() {
    return load_setting_string(ACTIVE_AGENT) == QLatin1String("codex") ? QStringLiteral("codex")
                                                                       : QStringLiteral("claude");
}

void set_active_agent(const QString& agent) {
    if (agent == QLatin1String("claude") || agent == QLatin1String("codex"))
        save_setting(ACTIVE_AGENT, to_json(agent));
}

// Matches exactly, so "Native" or an empty string becomes "xterm".
QString normalize_renderer(const QString& value) {
    return value == QLatin1String("native") ? QStringLiteral("native") : QStringLiteral("xterm");
}

QString get_renderer() {
    config();
    return g_renderer;
}

void set_renderer(const QString& value) {
    // Called for its side effect: if the first load came after this assignment, load_config would
    // overwrite the new value with start_renderer.
    config();
    g_renderer = normalize_renderer(value);
}

std::optional<long long> get_context_window() {
    return config().context_window;
}

// The lists are in order of preference and the first file found in `dir` wins. An unknown kind and
// a folder with none of the files both give nullopt.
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
    // The bound has to match the length of both arrays, since `list` is a bare pointer and has
    // lost their size.
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(list[i]);
        if (QFileInfo(path).isFile()) return path;
    }
    return std::nullopt;
}

} // namespace hd
