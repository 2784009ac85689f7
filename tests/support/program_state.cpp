/*
 * Prepares folders and an environment for runs of the program, and builds, writes and reads the
 * JSON it keeps. Copies with different numbers share the home and the projects but have their own
 * config, cache and runtime folders, so they can run side by side on one project. The builders
 * nest from panel to column to group to whole workspace; a write function stores the result, and
 * the readers and summaries turn files back into values a test can compare.
 */
#include "tests/support/program_state.h"

#include "tests/support/program_runner.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace hd::test {

ProgramHome::ProgramHome() {
    QDir().mkpath(home());
    QDir().mkpath(root() + QStringLiteral("/projects"));
}

QString ProgramHome::config_home(int copy) const {
    return root() + QStringLiteral("/config%1").arg(copy);
}

QProcessEnvironment ProgramHome::environment(int copy) const {
    QProcessEnvironment env = program_environment();
    const QString config = config_home(copy);
    const QString cache = root() + QStringLiteral("/cache%1").arg(copy);
    const QString runtime = root() + QStringLiteral("/runtime%1").arg(copy);
    // Copy 1 gets config1, cache1 and runtime1. The runtime folder is then closed to other users,
    // as the XDG rules demand.
    for (const QString& dir : {config, cache, runtime})
        QDir().mkpath(dir);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Removed so that a choice made in the tester's shell does not reach the program.
    for (const char* name : {"HARROWDECK_RENDERER", "VELTRO_RENDERER"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString ProgramHome::session_file(int copy) const {
    return config_home(copy) + QStringLiteral("/harrowdeck/session.json");
}

QString ProgramHome::make_project(const QString& name) const {
    const QString path = root() + QStringLiteral("/projects/") + name;
    QDir().mkpath(path);
    // canonicalFilePath() gives an empty string for a path that does not exist, so the folder has
    // to be made first.
    return QFileInfo(path).canonicalFilePath();
}

QString workspace_file(const QString& project) {
    return project + QStringLiteral("/.harrowdeck/workspace.json");
}
QString live_file(const QString& project) {
    return project + QStringLiteral("/.harrowdeck/session.json");
}

Json read_state(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parse_json(file.readAll().toStdString());
}

bool write_state_by_rename(const QString& path, const Json& value) {
    const QString temp = path + QStringLiteral(".edit");
    if (!write_text(temp, QByteArray::fromStdString(dump_json(value)))) return false;
    // The sibling is in the same folder, so the rename stays on one file system and swaps the file
    // in one step: a reader finds the old text or the new, not a half-written one.
    return ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
}

bool write_state_in_place(const QString& path, const Json& value) {
    return write_text(path, QByteArray::fromStdString(dump_json(value)));
}

Json live_entry(const QString& project, qint64 pid) {
    const Json file = read_state(live_file(project));
    // `file` is const, and [] on a const JSON object must not be asked for a missing key, so
    // contains() comes first.
    if (!file.is_object() || !file.contains("windows") || !file["windows"].is_array()) return Json();
    // value() throws on anything but an object, hence the type check before it. An entry without a
    // pid yields null, which equals no number.
    for (const Json& entry : file["windows"])
        if (entry.is_object() && entry.value("pid", Json()) == Json(pid)) return entry;
    return Json();
}

QStringList keys_of(const Json& object) {
    QStringList keys;
    // key() throws when the iterator is not over an object, so other values give an empty list.
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            keys << QString::fromStdString(it.key());
    return keys;
}

namespace {

// Accepts {"layout": {"groups": [...]}} as well as a bare {"groups": [...]}. The result refers
// into the argument, which must outlive it; `none` is static so that the empty answer can be
// returned by reference too.
const Json& groups_of(const Json& layout) {
    static const Json none = Json::array();
    const Json& l = layout.is_object() && layout.contains("layout") ? layout["layout"] : layout;
    if (!l.is_object() || !l.contains("groups") || !l["groups"].is_array()) return none;
    return l["groups"];
}

} // namespace

QStringList layout_group_names(const Json& layout) {
    QStringList names;
    for (const Json& g : groups_of(layout))
        names << to_qstring(g.value("name", Json("")));
    return names;
}

QString layout_terminals(const Json& layout) {
    QStringList groups;
    for (const Json& g : groups_of(layout)) {
        QStringList columns;
        for (const Json& c : g.value("columns", Json::array())) {
            QStringList ids;
            // A panel without a terminal id still takes its place as "?": terminal a above such a
            // panel reads "a ?".
            for (const Json& p : c.value("panels", Json::array()))
                ids << to_qstring(p.value("terminal_id", Json("?")));
            columns << ids.join(QLatin1Char(' '));
        }
        groups << to_qstring(g.value("name", Json(""))) + QStringLiteral(": ") +
                      columns.join(QStringLiteral(" | "));
    }
    return groups.join(QStringLiteral("; "));
}

Json terminal_entry(const char* title, const char* id) {
    return Json{{"kind", "terminal"}, {"title", title}, {"claude", false}, {"terminal_id", id}};
}

Json column_entry(std::initializer_list<Json> panels, int width, Json sizes) {
    Json c = Json::object();
    c["w"] = width;
    c["sizes"] = std::move(sizes);
    c["panels"] = Json(panels);
    return c;
}

Json group_entry(const char* name, Json columns, Json commands, const char* cwd) {
    Json g = Json::object();
    g["name"] = name;
    g["commands"] = std::move(commands);
    // Without a folder the key is left out, not stored as null.
    if (cwd) g["cwd"] = cwd;
    g["columns"] = std::move(columns);
    return g;
}

Json workspace_state(const char* name, int color_index, Json groups, int active) {
    Json layout = Json::object();
    layout["t"] = "groups";
    layout["active"] = active;
    layout["groups"] = std::move(groups);
    Json state = Json::object();
    state["version"] = 1;
    // A fixed time, so equal arguments give equal states.
    state["saved_at"] = 0;
    state["name"] = name;
    state["color_index"] = color_index;
    state["layout"] = std::move(layout);
    return state;
}

} // namespace hd::test
