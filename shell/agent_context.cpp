/*
 * Writes and refreshes the files that teach the agent CLIs about a project. The automatic path
 * goes through sync_project_context, whose steps check the config switches and whether the project
 * already uses the agent, skip files they cannot read, and return a note after a write. The
 * install functions run without the switches and return a message instead. Both paths render or
 * merge the text first and send their bytes through write_with_parent, which refuses targets that
 * links lead out of the project.
 */
#include "shell/agent_context.h"

#include "base/atomic_file.h"
#include "base/config.h"
#include "base/json_io.h"
#include "base/models.h"
#include "base/project_file.h"
#include "shell/agent_context_app_settings.h"
#include "shell/agent_context_guard.h"
#include "shell/agent_context_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace hd {
namespace {

QString join(const QString& project, const char* rel) {
    return project + QLatin1Char('/') + QLatin1String(rel);
}

QString note(const QString& project, const char* rel) {
    return QStringLiteral("%1: wrote %2").arg(project, QLatin1String(rel));
}

// A file's bytes; nothing when it is missing. `failed` tells a read error apart from absence: a
// FIFO, a link to a device or a file past the cap counts as failed, so it is never written over.
std::optional<QByteArray> read_existing(const QString& path, bool& failed, QString* why = nullptr) {
    FileRead read = read_project_file(path);
    failed = read.status != ReadStatus::Ok && read.status != ReadStatus::Missing;
    if (failed && why)
        *why =
            read.status == ReadStatus::NotRegular ? QStringLiteral("it is not a regular file") : read.reason;
    if (read.status != ReadStatus::Ok) return std::nullopt;
    return std::move(read.bytes);
}

// Whether writing `path` lands inside the project once links are followed. A cloned repository
// could hold CLAUDE.md -> ~/.bashrc; its files must not make us write outside it.
bool stays_in_project(const QString& project, const QString& path) {
    // Both sides are compared in canonical form, so a project folder that is itself reached
    // through a link still matches. A folder that does not exist gives an empty root and is
    // refused.
    const QString root = QFileInfo(project).canonicalFilePath();
    if (root.isEmpty()) return false;
    QString probe = path;
    QString resolved;
    // The file may not exist yet, so the walk climbs to the nearest ancestor that does. With only
    // /work/app/.claude present, /work/app/.claude/skills/x/SKILL.md is judged by
    // /work/app/.claude.
    while (true) {
        const QFileInfo info(probe);
        // exists() follows links and is false for a dangling one; without isSymLink() the walk
        // would step past it to its parent and accept the path.
        if (info.exists() || info.isSymLink()) {
            resolved = info.canonicalFilePath(); // empty for a dangling link
            break;
        }
        const QString up = info.absolutePath();
        if (up == probe) return false;
        probe = up;
    }
    if (resolved.isEmpty()) return false;
    // The added slash keeps /work/app2 from passing as part of /work/app.
    return resolved == root || resolved.startsWith(root + QLatin1Char('/'));
}

bool make_parent(const QString& path) {
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

const char* OUTSIDE = "it links to a place outside the project";

// Checks the target, creates its folders, then checks again before writing. The first check must
// precede mkpath, which would otherwise create folders through a link outside the project.
WriteResult write_with_parent(const QString& project, const QString& path, const QByteArray& data) {
    if (!stays_in_project(project, path))
        return {false, QStringLiteral("Not writing %1: %2").arg(path, QLatin1String(OUTSIDE)),
                QLatin1String(OUTSIDE)};
    if (!make_parent(path)) {
        // EACCES stands in when errno is 0, so the reason does not read as success.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno ? errno : EACCES));
        return {false, QStringLiteral("Could not create the folder of %1: %2").arg(path, reason), reason};
    }
    if (!stays_in_project(project, path)) // a link may have been made on the way
        return {false, QStringLiteral("Not writing %1: %2").arg(path, QLatin1String(OUTSIDE)),
                QLatin1String(OUTSIDE)};
    return write_user_file(path, data);
}

// Writes a skill file when it is missing, or when its text differs and is_untouched_skill still
// accepts it; an edited copy stays. Nothing comes back both when no write was needed and when
// reading or writing failed, so callers cannot tell these apart.
std::optional<QString> sync_skill(const QString& project, const char* rel, const QByteArray& wanted) {
    if (!config().teach_claude) return std::nullopt;
    const QString path = join(project, rel);
    const bool exists = QFileInfo::exists(path);
    if (!exists && !is_claude_project(project)) return std::nullopt;
    // Empty text means there was nothing to render; writing it would blank an existing skill.
    if (wanted.isEmpty()) return std::nullopt;
    bool failed = false;
    const auto current = read_existing(path, failed);
    if (failed) return std::nullopt;
    if (current && (*current == wanted || !is_untouched_skill(*current))) return std::nullopt;
    if (!write_with_parent(project, path, wanted)) return std::nullopt;
    return note(project, rel);
}

// Merges the teach block; true when the file changed, `error` set when the write failed.
bool merge_block(const QString& project, const QString& path, bool with_skill, QString* error) {
    bool failed = false;
    QString why;
    const auto current = read_existing(path, failed, &why);
    if (failed) {
        if (error) *error = why;
        return false;
    }
    // A missing file merges as empty bytes, which lets an install create it. No merged result
    // means there is nothing to write, and false goes back with error untouched.
    const auto merged =
        merge_teach_block(current.value_or(QByteArray()), teach_block(teach_body(with_skill)));
    if (!merged) return false;
    const WriteResult r = write_with_parent(project, path, *merged);
    if (!r && error) *error = r.reason;
    return r.ok;
}

} // namespace

// CLAUDE.md alone is enough. Otherwise the .claude folder counts unless its listing is exactly one
// entry named agents: agents plus settings.json counts, and so does an empty folder.
bool is_claude_project(const QString& project) {
    if (QFileInfo(join(project, CLAUDE_MD_REL)).isFile()) return true;
    const QDir dot(join(project, ".claude"));
    if (!dot.exists()) return false;
    // A folder holding only agent definitions (the agents panel makes one for a new agent) does
    // not mean Claude Code is set up here: nothing else is written into the repository for it.
    const QStringList entries = dot.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return entries != QStringList{QStringLiteral("agents")};
}

bool is_codex_project(const QString& project) {
    return QFileInfo(join(project, AGENTS_REL)).isFile();
}

QString project_skill_path(const QString& project) {
    return join(project, SKILL_REL);
}
QString project_settings_skill_path(const QString& project) {
    return join(project, SETTINGS_SKILL_REL);
}

QByteArray render_workspace_skill() {
    QFile f(QStringLiteral(":/shell/agent_context_skill.md"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray body = f.readAll();
    if (body.trimmed().isEmpty()) return {};
    return skill_file_text(body);
}

QByteArray render_settings_skill(const QString& project) {
    const QByteArray body = describe_app_settings(project);
    if (body.trimmed().isEmpty()) return {};
    return skill_file_text(body);
}

std::optional<QString> sync_project_skill(const QString& project) {
    if (!config().teach_claude) return std::nullopt;
    return sync_skill(project, SKILL_REL, render_workspace_skill());
}

std::optional<QString> sync_project_settings_skill(const QString& project) {
    // sync_skill tests the switch too, but its arguments are evaluated first, so this test spares
    // the project inspection when teaching is off.
    if (!config().teach_claude) return std::nullopt;
    return sync_skill(project, SETTINGS_SKILL_REL, render_settings_skill(project));
}

std::optional<QString> sync_project_claude_md(const QString& project) {
    const QString path = join(project, CLAUDE_MD_REL);
    if (!config().teach_claude || !(QFileInfo::exists(path) || is_claude_project(project)))
        return std::nullopt;
    if (!merge_block(project, path, true, nullptr)) return std::nullopt;
    return note(project, CLAUDE_MD_REL);
}

std::optional<QString> sync_project_agents_md(const QString& project) {
    const QString path = join(project, AGENTS_REL);
    if (!config().teach_codex || !QFileInfo::exists(path)) return std::nullopt;
    if (!merge_block(project, path, false, nullptr)) return std::nullopt;
    return note(project, AGENTS_REL);
}

std::optional<QString> sync_project_permissions(const QString& project) {
    if (!config().teach_claude || !is_claude_project(project)) return std::nullopt;
    const QString path = join(project, LOCAL_SETTINGS_REL);
    bool failed = false;
    const auto current = read_existing(path, failed);
    if (failed) return std::nullopt;
    // A missing file starts as an empty object. add_costly_skill_guards refuses parsed content
    // that is not an object, so such a file is left as it is.
    Json settings = current ? parse_json(current->toStdString()) : Json::object();
    const auto added = add_costly_skill_guards(settings);
    if (!added) return std::nullopt;
    if (!write_with_parent(project, path, QByteArray::fromStdString(dump_json(settings, true))))
        return std::nullopt;
    return QStringLiteral("%1: %2 now warns before it loads").arg(path, added->join(QStringLiteral(", ")));
}

QStringList sync_project_context(const QString& project) {
    QStringList notes;
    if (!QFileInfo(project).isDir()) return notes;
    for (auto step : {sync_project_skill, sync_project_settings_skill, sync_project_claude_md,
                      sync_project_agents_md, sync_project_permissions})
        if (auto n = step(project)) notes << *n;
    return notes;
}

QStringList sync_project_context(const Project& project) {
    return sync_project_context(project.path);
}

// Replaces the workspace skill without the untouched test of sync_skill, so edits in it are lost;
// the switches are not read. Only this first file decides the result: when the app-settings skill
// is empty or fails to write, the message just leaves it out.
InstallResult install_project_skill(const QString& project) {
    const QString path = project_skill_path(project);
    const QByteArray wanted = render_workspace_skill();
    if (wanted.isEmpty())
        return {
            false,
            QStringLiteral("could not write %1: the skill template is missing from this build").arg(path)};
    const WriteResult r = write_with_parent(project, path, wanted);
    if (!r) return {false, QStringLiteral("could not write %1: %2").arg(path, r.reason)};
    QString files = QLatin1String(SKILL_REL);
    const QByteArray settings = render_settings_skill(project);
    if (!settings.isEmpty() && write_with_parent(project, project_settings_skill_path(project), settings))
        files += QStringLiteral(" and ") + QLatin1String(SETTINGS_SKILL_REL);
    return {true, QStringLiteral("wrote ") + files};
}

InstallResult install_project_agents_md(const QString& project) {
    QString error;
    // False has two meanings here: with error filled the read or write failed, without it the
    // merge had nothing to change.
    if (merge_block(project, join(project, AGENTS_REL), false, &error))
        return {true, QStringLiteral("wrote AGENTS.md")};
    if (!error.isEmpty()) return {false, QStringLiteral("could not write AGENTS.md: %1").arg(error)};
    return {false,
            QStringLiteral("AGENTS.md already has this section, or has been hand-edited — left untouched")};
}

} // namespace hd
