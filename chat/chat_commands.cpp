/*
 * Supplies the slash commands offered for an agent in a project. Codex gets a fixed list; for
 * Claude, the list stored by set_announced_commands replaces the discovered one entirely, and
 * discovery from the seeds and skill folders serves until there is one.
 */
#include "chat/chat_commands.h"

#include "agent_cli/agent_clis.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace hd {

const std::array<const char*, 13> CLAUDE_SEED_COMMANDS = {
    "/clear", "/compact", "/config", "/context", "/cost",   "/doctor", "/help",
    "/init",  "/mcp",     "/model",  "/review",  "/status", "/usage"};
const std::array<const char*, 4> CODEX_SEED_COMMANDS = {"/clear", "/review", "/status", "/usage"};

namespace {

// Built on first use and kept for the life of the process, without a lock.
QHash<QString, QStringList>& announced() {
    static QHash<QString, QStringList> lists;
    return lists;
}

// Makes "/work/app/" and "/work/app" share one entry; symbolic links are not resolved.
QString folder_key(const QString& project_path) {
    return QDir::cleanPath(project_path);
}

// A missing skills folder simply lists nothing.
void add_skills(const QString& root, QStringList& into) {
    const QDir dir(root + QStringLiteral("/.claude/skills"));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(dir.filePath(name) + QStringLiteral("/SKILL.md")).isFile())
            into << QLatin1Char('/') + name;
    }
}

void sort_unique(QStringList& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

} // namespace

QStringList discovered_commands(const QString& project_path) {
    QStringList names;
    for (const char* c : CLAUDE_SEED_COMMANDS)
        names << QString::fromLatin1(c);
    if (!project_path.isEmpty()) add_skills(project_path, names);
    add_skills(QDir::homePath(), names);
    // A skill present in both the project and the home folder would otherwise appear twice.
    sort_unique(names);
    return names;
}

QStringList announced_commands(const QString& project_path) {
    return announced().value(folder_key(project_path));
}

// Names arrive without their slash. True means the stored list changed; an empty announcement is
// ignored and keeps the earlier list.
bool set_announced_commands(const QString& project_path, const QStringList& names) {
    QStringList list;
    for (const QString& name : names)
        if (!name.isEmpty()) list << QLatin1Char('/') + name;
    if (list.isEmpty()) return false;
    sort_unique(list);
    QStringList& slot = announced()[folder_key(project_path)];
    // Both lists are sorted and free of duplicates, so the same names in another order count as
    // unchanged.
    if (slot == list) return false;
    slot = list;
    return true;
}

bool is_slash_command(const QString& text, const char* command) {
    const QString c = QString::fromLatin1(command);
    // The space keeps longer names apart: "/clear now" matches "/clear", "/clearall" does not.
    return text == c || text.startsWith(c + QLatin1Char(' '));
}

QStringList chat_commands(const QString& agent, const QString& project_path) {
    if (agent_cli(agent).id == AgentId::Codex) {
        QStringList names;
        for (const char* c : CODEX_SEED_COMMANDS)
            names << QString::fromLatin1(c);
        return names;
    }
    const QStringList known = announced_commands(project_path);
    return known.isEmpty() ? discovered_commands(project_path) : known;
}

} // namespace hd
