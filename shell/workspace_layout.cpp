/*
 * Turns stored layout JSON into plain values and back, and patches one stored layout from another.
 * Reading tells the shapes apart by the "t" tag and brings each to a list of groups; the small
 * helpers at the top turn missing or mistyped values into null, empty text or no number, so one
 * bad entry does not reject the whole layout. Writing produces just the groups shape. The counting
 * and grafting functions at the end work on the raw JSON without going through those values.
 */
#include "shell/workspace_layout.h"

#include "terminal/saved_commands.h"

#include <cmath>

namespace hd {
namespace {

// Lookups can be chained without checks: a non-object or a missing key gives a shared null. The
// result may refer into obj, so obj must outlive it.
const Json& member(const Json& obj, const char* key) {
    static const Json missing;
    if (!obj.is_object()) return missing;
    const auto it = obj.find(key);
    return it == obj.end() ? missing : *it;
}

QString text(const Json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2). The finite check and the bound of a
// thousand million come before the cast because converting a double that an int cannot hold is
// undefined.
std::optional<int> whole_number(const Json& v) {
    if (v.is_number_integer()) {
        const long long n = v.get<long long>();
        if (n > -1000000000LL && n < 1000000000LL) return int(n);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 1e9) return int(d);
    }
    return std::nullopt;
}

std::vector<LayoutColumn> read_columns(const Json& columns) {
    std::vector<LayoutColumn> out;
    if (!columns.is_array()) return out;
    for (const Json& c : columns) {
        if (!c.is_object()) continue;
        LayoutColumn column;
        // A missing width becomes COL_W, while a stored one below COL_MIN_W is raised to it.
        column.width = std::max(COL_MIN_W, whole_number(member(c, "w")).value_or(COL_W));
        const Json& sizes = member(c, "sizes");
        if (sizes.is_array())
            for (const Json& s : sizes)
                if (auto n = whole_number(s)) column.sizes.push_back(std::max(0, *n));
        const Json& panels = member(c, "panels");
        if (panels.is_array())
            for (const Json& p : panels)
                if (p.is_object()) column.panels.push_back(p);
        out.push_back(std::move(column));
    }
    return out;
}

LayoutGroup read_group(const Json& g) {
    LayoutGroup group;
    group.name = text(member(g, "name")).trimmed();
    group.commands = clean_commands(member(g, "commands"));
    group.cwd = text(member(g, "cwd")).trimmed();
    const Json& sessions = member(g, "sessions");
    if (sessions.is_array()) {
        for (const Json& s : sessions) {
            // An id stored as a number is kept as its JSON text, so 42 becomes "42"; null is
            // dropped.
            const QString id =
                s.is_string() ? text(s) : (s.is_null() ? QString() : QString::fromStdString(s.dump()));
            if (!id.isEmpty()) group.sessions << id;
        }
    }
    group.columns = read_columns(member(g, "columns"));
    return group;
}

// The terminal lists of versions before docking: a "windows" array, else a tree of "p" nodes.
void collect_old_terminals(const Json& node, std::vector<Json>& out, int depth = 0) {
    // The depth limit bounds the recursion on deeply nested input; nodes more than 64 levels down
    // are ignored.
    if (!node.is_object() || depth > 64) return;
    // A terminal node is a leaf: its own kids are not searched.
    if (text(member(node, "t")) == QLatin1String("p")) {
        out.push_back(node);
        return;
    }
    const Json& kids = member(node, "kids");
    if (kids.is_array())
        for (const Json& kid : kids)
            collect_old_terminals(kid, out, depth + 1);
}

LayoutGroup read_old_terminals(const Json& stored) {
    std::vector<Json> terminals;
    const Json& windows = member(stored, "windows");
    // A filled "windows" list wins; an absent or empty one makes the stored value itself the root
    // of the tree search.
    if (windows.is_array() && !windows.empty()) {
        for (const Json& w : windows)
            if (w.is_object()) terminals.push_back(w);
    } else {
        collect_old_terminals(stored, terminals);
    }
    LayoutGroup group;
    for (const Json& t : terminals) {
        Json entry = Json::object();
        entry["kind"] = "terminal";
        entry["title"] = text(member(t, "title")).toStdString();
        entry["claude"] = member(t, "claude").is_boolean() && member(t, "claude").get<bool>();
        LayoutColumn column;
        column.panels.push_back(entry);
        group.columns.push_back(std::move(column));
    }
    return group;
}

} // namespace

std::optional<WorkspaceLayout> read_layout(const Json& stored) {
    if (!stored.is_object() || stored.empty()) return std::nullopt;
    WorkspaceLayout layout;
    const QString shape = text(member(stored, "t"));
    if (shape == QLatin1String("groups")) {
        const Json& groups = member(stored, "groups");
        if (groups.is_array())
            for (const Json& g : groups)
                if (g.is_object()) layout.groups.push_back(read_group(g));
        const int active = whole_number(member(stored, "active")).value_or(0);
        // whole_number also accepts 1.0, but only a JSON integer counts as an index here. With
        // three groups 2 is kept, while 3, -1 and 1.0 all give 0.
        const bool integer = member(stored, "active").is_number_integer();
        layout.active = (integer && active >= 0 && active < int(layout.groups.size())) ? active : 0;
    } else if (shape == QLatin1String("dock")) {
        LayoutGroup group;
        group.columns = read_columns(member(stored, "columns"));
        layout.groups.push_back(std::move(group));
    } else {
        // Any other tag, or none, is read as the old terminal lists; without terminals this still
        // adds one group with no columns.
        layout.groups.push_back(read_old_terminals(stored));
    }
    return layout;
}

Json write_layout(const WorkspaceLayout& layout) {
    // Group names and columns without panels do not count, so a layout with nothing else is
    // written as null.
    bool worth_keeping = false;
    for (const LayoutGroup& g : layout.groups) {
        if (!g.commands.empty() || !g.cwd.isEmpty() || !g.sessions.isEmpty()) worth_keeping = true;
        for (const LayoutColumn& c : g.columns)
            if (!c.panels.empty()) worth_keeping = true;
    }
    if (!worth_keeping) return Json();

    Json groups = Json::array();
    for (const LayoutGroup& g : layout.groups) {
        Json group = Json::object();
        group["name"] = g.name.toStdString();
        group["commands"] = g.commands.is_array() ? g.commands : Json::array();
        if (!g.cwd.isEmpty()) group["cwd"] = g.cwd.toStdString();
        if (!g.sessions.isEmpty()) {
            Json sessions = Json::array();
            for (const QString& s : g.sessions)
                sessions.push_back(s.toStdString());
            group["sessions"] = sessions;
        }
        Json columns = Json::array();
        for (const LayoutColumn& c : g.columns) {
            Json sizes = Json::array();
            for (int s : c.sizes)
                sizes.push_back(s);
            columns.push_back(Json{{"w", c.width}, {"sizes", sizes}, {"panels", c.panels}});
        }
        group["columns"] = columns;
        groups.push_back(group);
    }
    Json out = Json::object();
    out["t"] = "groups";
    out["active"] = layout.active;
    out["groups"] = groups;
    return out;
}

// A known id keeps its place rather than moving to the end, so the order is that of first sight.
// With 200 ids listed, a new one makes 201 and the oldest is dropped.
void remember_session(QStringList& sessions, const QString& session_id) {
    if (session_id.isEmpty() || sessions.contains(session_id)) return;
    sessions << session_id;
    while (sessions.size() > SESSION_MEMORY)
        sessions.removeFirst();
}

} // namespace hd

namespace hd {
namespace {

int count_columns(const Json& columns) {
    int n = 0;
    if (!columns.is_array()) return 0;
    for (const Json& c : columns) {
        if (!c.is_object()) continue;
        const auto panels = c.find("panels");
        if (panels != c.end() && panels->is_array()) n += int(panels->size());
    }
    return n;
}

bool is_groups_shape(const Json& layout) {
    if (!layout.is_object()) return false;
    const auto t = layout.find("t");
    return t != layout.end() && t->is_string() && t->get<std::string>() == "groups";
}

} // namespace

int count_layout_panels(const Json& layout) {
    if (!layout.is_object()) return 0;
    if (is_groups_shape(layout)) {
        int n = 0;
        const auto groups = layout.find("groups");
        if (groups == layout.end() || !groups->is_array()) return 0;
        for (const Json& g : *groups) {
            if (!g.is_object()) continue;
            const auto columns = g.find("columns");
            if (columns != g.end()) n += count_columns(*columns);
        }
        return n;
    }
    // Layouts without the groups tag are counted by their top-level columns.
    const auto columns = layout.find("columns");
    return columns == layout.end() ? 0 : count_columns(*columns);
}

// Edits a copy of current, leaving both arguments as they were. When just one of them has the
// groups shape, that one comes back whole; when neither has, stored does.
Json graft_layout(const Json& current, const Json& stored) {
    if (!is_groups_shape(current)) return stored;
    if (!is_groups_shape(stored)) return current;
    const Json empty_list = Json::array();
    const Json& stored_groups =
        stored.contains("groups") && stored["groups"].is_array() ? stored["groups"] : empty_list;
    Json result = current;
    if (!result.contains("groups") || !result["groups"].is_array()) return result;
    for (size_t i = 0; i < result["groups"].size(); ++i) {
        Json& group = result["groups"][i];
        if (!group.is_object()) continue;
        const Json* source = nullptr;
        const auto name = group.find("name");
        for (const Json& s : stored_groups) {
            if (!s.is_object() || name == group.end()) continue;
            const auto stored_name = s.find("name");
            if (stored_name != s.end() && *stored_name == *name) {
                source = &s;
                break;
            }
        }
        // Position decides only when no name matched. With current groups A, C and stored groups
        // A, B, group A takes A's columns by name and C takes B's by position.
        if (!source && i < stored_groups.size() && stored_groups[i].is_object()) source = &stored_groups[i];
        // The default iterator is a filler that is never compared: the null check on source below
        // short-circuits first.
        const auto columns = source ? source->find("columns") : Json::const_iterator();
        group["columns"] =
            source && columns != source->end() && columns->is_array() ? *columns : Json::array();
    }
    return result;
}

} // namespace hd
