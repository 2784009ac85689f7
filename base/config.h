#pragma once
// Where the program keeps its state, the switches read from the environment once at start,
// and the settings store (settings.json, read and written one key at a time).
// Needs no widgets and no event loop.
#include "base/json_io.h"

#include <QString>
#include <optional>

namespace hd {

struct Config {
    QString home;
    QString config_dir;   // CONFIG_DIR: $XDG_CONFIG_HOME or ~/.config, then "harrowdeck"
    QString runtime_dir;  // RUNTIME_DIR: CONFIG_DIR/runtime
    QString cache_dir;    // CACHE_DIR: $XDG_CACHE_HOME or ~/.cache, then "harrowdeck"
    QString session_file; // SESSION_FILE: CONFIG_DIR/session.json
    QString settings_file;
    QString lock_file;                       // LOCK_FILE: CONFIG_DIR/instance.lock
    QString start_renderer;                  // "native" or "xterm", from the environment
    bool renderer_pinned = false;            // a renderer variable was present
    std::optional<long long> context_window; // CONTEXT_WINDOW
    bool teach_claude = true;                // TEACH_CLAUDE
    bool teach_codex = true;                 // TEACH_CODEX
};

// Works out the folders, copies a legacy "veltro" configuration folder over once, and reads the
// environment switches. Called at start; calling it again re-reads the environment (tests do).
void load_config();
// The loaded configuration (loads it on first use).
const Config& config();

inline QString config_dir() {
    return config().config_dir;
}
inline QString runtime_dir() {
    return config().runtime_dir;
}
inline QString cache_dir() {
    return config().cache_dir;
}
inline QString session_file() {
    return config().session_file;
}
inline QString lock_file() {
    return config().lock_file;
}
// The folder that holds the web terminal's page and scripts.
QString web_dir();

// Creates CONFIG_DIR and RUNTIME_DIR with any missing parents. False when that failed, with the
// system's reason in `reason`.
bool ensure_dirs(QString* reason = nullptr);

// Parses a pinned context window such as "200k", "1.5M" or "200_000".
std::optional<long long> parse_context_window(const QString& text);
// The teach switch rule: on unless "0", "false", "no" or "off" (trimmed, any case).
bool parse_switch(const QString& value, bool unset);

inline constexpr int DEFAULT_FONT_SIZE = 13;
inline constexpr int MIN_FONT_SIZE = 8;
inline constexpr int MAX_FONT_SIZE = 32;

// Setting keys.
inline constexpr const char* THEME_SETTING = "theme";
inline constexpr const char* ACTIVE_AGENT = "active_agent";
inline constexpr const char* AUTO_SETTING = "check_for_updates";
inline constexpr const char* SKIPPED_SETTING = "update_skipped";
inline constexpr const char* OFFER_DEV_SERVER = "terminal_offer_dev_server";
inline constexpr const char* LAST_NEW_PROJECT_DIR = "last_new_project_dir";
inline constexpr const char* ALLOW_CROSS_ORIGIN = "browser_allow_cross_origin";
inline constexpr const char* WEB_DEVICE = "browser_web_device";
inline constexpr const char* DEBUG_PORT = "browser_debug_port";
inline constexpr const char* CONTROL_PORT = "browser_control_port";
inline constexpr const char* REMOTE_ENABLED = "remote_enabled";
inline constexpr const char* REMOTE_RELAY = "remote_relay";
inline constexpr const char* REMOTE_TOKEN = "remote_token";
inline constexpr const char* REMOTE_FAST_PATH = "remote_fast_path";
inline constexpr const char* REMOTE_SESSION = "remote_session";
inline constexpr const char* REMOTE_ACCOUNT = "remote_account";
inline constexpr int DEFAULT_DEBUG_PORT = 9333;
inline constexpr int DEFAULT_CONTROL_PORT = 9334;
inline constexpr const char* DEFAULT_RELAY = "wss://relay.harrowdeck.app";

// The stored value of one key, or `fallback` (a stored null gives null). Served from memory; the
// file is read again only when it changed. A file that does not parse is kept aside as a dated
// copy and the user told (settings then start from their defaults); one readable by others is
// made owner-only when it is read.
Json load_setting(const char* key, const Json& fallback = Json());
// Typed reads: a value of another type counts as missing.
QString load_setting_string(const char* key, const QString& fallback = {});
bool load_setting_bool(const char* key, bool fallback);
long long load_setting_int(const char* key, long long fallback);
// Stores one key, keeping every other key and its place. Owner-only file, written through
// settings.json.tmp. False when the write failed (the previous file stays, the value holds for
// this run and a notice says once why it was not saved).
bool save_setting(const char* key, const Json& value);

// Watches the configuration folder so that look-ups stop looking at the file at all: it is read
// again only after a change was reported. Call on the application's thread once it exists.
void watch_settings_file();
// Whether that watch runs.
bool settings_watched();

// The terminal renderer for this run: "native" or "xterm".
QString get_renderer();
void set_renderer(const QString& value);
QString normalize_renderer(const QString& value);

std::optional<long long> get_context_window();

// The freedesktop sound theme stands in for the system sounds of other desktops.
inline constexpr const char* SOUND_DIR = "/usr/share/sounds/freedesktop/stereo";
// The first existing sound file of a bell kind ("ask" or "done") in `dir`.
std::optional<QString> sound_for(const QString& kind, const QString& dir = QString::fromLatin1(SOUND_DIR));

} // namespace hd
