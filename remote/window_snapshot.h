#pragma once
// The pieces of the window snapshot that do not depend on the window's widgets: the theme, the
// Claude Code account and limits as phones get them, and a project's todo cards, read again only
// when the todo file changed.
#include "agent_cli/claude_status.h"
#include "base/json_io.h"
#include "base/themes.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace hd::remote {

// {"name", "dark", "vars": the web palette, "term": the terminal colours under xterm.js names}.
Json theme_json(const themes::Theme& theme);
// {"name": the name, else the e-mail address before its at sign, "email", "plan"}.
Json account_json(const Account& account);
// {"5h": {"pct", "resets"}, "7d": …}, each only when that limit is known.
Json limits_json(const UsageLimits& limits, const QDateTime& now = QDateTime::currentDateTime());

class TodoCache {
  public:
    // [{"id", "title", "body", "status"}] in file order; [] for an empty path.
    Json todos(const QString& project_path);

  private:
    struct Entry {
        qint64 mtime = -1;
        Json cards;
    };
    QHash<QString, Entry> entries_;
};

} // namespace hd::remote
