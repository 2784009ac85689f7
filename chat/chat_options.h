#pragma once
// The fixed tables behind a chat's pickers (permission mode, model, tools, screenshot policy) and
// the small pure functions that read them. No widgets: flows and phone chats use them too. The
// model tables are the agent CLIs' own (agent_cli/agent_models.h).
#include "agent_cli/agent_models.h"

#include <QString>
#include <QStringList>
#include <array>
#include <utility>

namespace hd {

// One permission mode: the value given to `claude --permission-mode`, its caption, chip colour
// and tooltip. A tint of TEXT_MUTED follows the current theme, so read it through tint().
struct PermissionMode {
    QString flag;
    QString label;
    QString tint_hex; // empty: the palette's muted text colour
    QString blurb;
    QString tint() const;
};

struct ScreenshotMode {
    QString key;
    QString label;
    QString tint_hex; // empty: the palette's muted text colour
    QString blurb;
    QString tint() const;
};

extern const std::array<PermissionMode, 4> PERMISSION_MODES;
extern const QString DEFAULT_MODE;
// The row of a flag; nullptr for a flag outside the table.
const PermissionMode* find_mode(const QString& flag);

extern const std::array<ScreenshotMode, 2> SCREENSHOT_MODES;
extern const QString DEFAULT_SHOT_MODE;
const ScreenshotMode* find_shot_mode(const QString& key);

// What a chat in the free screenshot mode appends to Claude Code's system prompt.
extern const QString FREE_SHOT_PROMPT;
// The largest screenshot file the panel reads back itself in the free mode.
inline constexpr qint64 SHOT_MAX_BYTES = 8388608;

// Claude Code's built-in tools as the tools dialog lists them, and the set a new chat starts with.
extern const std::array<Blurb, 25> TOOL_INFO;
extern const std::array<QString, 6> DEFAULT_TOOLS;
bool is_known_tool(const QString& name);

// The least permissive mode under which a refused tool call would have been allowed, or "".
QString unblocking_mode(const QString& text, const QString& current);

// The image path a shell command writes, or "" (the free screenshot mode).
QString shot_path_in(const QString& command);

} // namespace hd
