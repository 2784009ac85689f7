#include "agents/flow_merge.h"

#include "agents/flow.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hd {

namespace {

using Keyed = std::vector<std::pair<std::string, Json>>;

const Json* find(const Keyed& list, const std::string& key) {
    for (const auto& [k, v] : list)
        if (k == key) return &v;
    return nullptr;
}

bool has(const Keyed& list, const std::string& key) {
    return find(list, key) != nullptr;
}

Keyed tasks_of(const Json& flow) {
    Keyed out;
    for (const Json& t : flow["tasks"])
        out.emplace_back(t["id"].get<std::string>(), t);
    return out;
}

Keyed links_of(const Json& flow) {
    Keyed out;
    for (const Json& l : flow["links"])
        out.emplace_back(l["from"].get<std::string>() + '\n' + l["to"].get<std::string>(), l);
    return out;
}

// One value three ways; none stands for "not there". Sets `clash` when both sides changed it
// differently, and then answers the preferred side's value.
std::optional<Json> pick(const std::optional<Json>& base, const std::optional<Json>& mine,
                         const std::optional<Json>& theirs, bool& clash) {
    if (mine == theirs) return mine;
    if (mine == base) return theirs;
    if (theirs == base) return mine;
    clash = true;
    return mine;
}

std::optional<Json> member(const Json* object, const char* key) {
    if (!object || !object->is_object() || !object->contains(key)) return std::nullopt;
    return (*object)[key];
}

QString task_name(const Json& task) {
    const QString title = json_string(task, "title").trimmed();
    return title.isEmpty() ? json_string(task, "id") : title;
}

// Field by field, in the order the preferred side writes them, then the other side's extra keys.
Json merge_task(const Json* base, const Json& mine, const Json& theirs, QStringList& clashes) {
    std::vector<std::string> keys;
    for (const Json* side : {&mine, &theirs, base})
        if (side)
            for (auto it = side->begin(); it != side->end(); ++it)
                if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) keys.push_back(it.key());
    Json out = Json::object();
    for (const std::string& key : keys) {
        bool clash = false;
        const std::optional<Json> v =
            pick(member(base, key.c_str()), member(&mine, key.c_str()), member(&theirs, key.c_str()), clash);
        if (clash) clashes << QStringLiteral("%1 of %2").arg(QString::fromStdString(key), task_name(mine));
        if (v) out[key] = *v;
    }
    return out;
}

// Items keyed alike on three sides: kept, dropped or merged as each side changed them. The order
// is the preferred side's, with items only the other side added after it.
Keyed merge_items(const Keyed& base, const Keyed& mine, const Keyed& theirs, bool tasks,
                  QStringList& clashes) {
    Keyed out;
    auto merged_item = [&](const std::string& key) -> std::optional<Json> {
        const Json* b = find(base, key);
        const Json* m = find(mine, key);
        const Json* t = find(theirs, key);
        if (m && t) {
            if (*m == *t) return *m;
            if (tasks) return merge_task(b, *m, *t, clashes);
            bool clash = false;
            std::optional<Json> v = pick(b ? std::optional<Json>(*b) : std::nullopt, *m, *t, clash);
            if (clash)
                clashes << QStringLiteral("condition of the link %1")
                               .arg(QString::fromStdString(key).replace(QLatin1Char('\n'),
                                                                        QString::fromUtf8(" → ")));
            return v;
        }
        const Json* kept = m ? m : t;
        if (!b) return *kept;                 // added on one side
        if (*kept == *b) return std::nullopt; // unchanged here, removed there
        // Changed on one side, removed on the other.
        clashes << (tasks ? QStringLiteral("the task %1 (changed on one side, deleted on the other)")
                                .arg(task_name(*kept))
                          : QStringLiteral("a link changed on one side and deleted on the other"));
        if (m) return *m;
        return std::nullopt;
    };
    for (const auto& [key, value] : mine)
        if (auto v = merged_item(key)) out.emplace_back(key, *v);
    for (const auto& [key, value] : theirs)
        if (!has(mine, key))
            if (auto v = merged_item(key)) out.emplace_back(key, *v);
    return out;
}

} // namespace

FlowMerge merge_flows(const Json& base_entry, const Json& preferred_entry, const Json& other_entry) {
    const Json base = Flow::from_dict(base_entry)->to_dict();
    const Json mine = Flow::from_dict(preferred_entry)->to_dict();
    const Json theirs = Flow::from_dict(other_entry)->to_dict();
    FlowMerge result;
    Json out = Json::object();
    bool clash = false;
    out["title"] = *pick(base["title"], mine["title"], theirs["title"], clash);
    if (clash) result.clashes << QStringLiteral("the flow's title");

    const Keyed tasks = merge_items(tasks_of(base), tasks_of(mine), tasks_of(theirs), true, result.clashes);
    Json task_list = Json::array();
    for (const auto& [id, t] : tasks)
        task_list.push_back(t);
    out["tasks"] = std::move(task_list);

    // Links whose ends are gone go with them; the flow's reading drops any that close a cycle.
    const Keyed links = merge_items(links_of(base), links_of(mine), links_of(theirs), false, result.clashes);
    Json link_list = Json::array();
    for (const auto& [key, l] : links)
        if (has(tasks, l["from"].get<std::string>()) && has(tasks, l["to"].get<std::string>()))
            link_list.push_back(l);
    out["links"] = std::move(link_list);

    clash = false;
    const auto flag = [](const Json& f) { return std::optional<Json>(f.contains("unsupervised")); };
    if (pick(flag(base), flag(mine), flag(theirs), clash)->get<bool>()) out["unsupervised"] = true;
    result.merged = Flow::from_dict(out)->to_dict();
    return result;
}

} // namespace hd
