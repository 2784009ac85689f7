/*
 * Builds the guard for costly skills inside a parsed settings value. add_costly_skill_guards works
 * in two phases: it first checks shapes and gathers the rules and hooks already present, then
 * edits the value, so a refusal leaves it unchanged. Rules and hooks are matched by one exact
 * string such as Skill(claude-api), which is what makes a second run add nothing. Writing the file
 * is left to the caller.
 */
#include "shell/agent_context_guard.h"

#include <set>
#include <string>

namespace hd {
namespace {

std::set<std::string> text_entries(const Json& obj, const char* key) {
    std::set<std::string> out;
    if (!obj.is_object()) return out;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.insert(v.get<std::string>());
    return out;
}

} // namespace

std::string costly_skill_hook_command(const CostlySkill& skill) {
    Json payload = Json::object();
    payload["hookSpecificOutput"] = Json::object();
    payload["hookSpecificOutput"]["hookEventName"] = "PreToolUse";
    payload["hookSpecificOutput"]["permissionDecision"] = "ask";
    payload["hookSpecificOutput"]["permissionDecisionReason"] = skill.reason;
    // The reason holds no single quote, so one pair of quotes makes it one shell word.
    return "echo '" + payload.dump(-1, ' ', true) + "'";
}

std::optional<QStringList> add_costly_skill_guards(Json& settings) {
    if (!settings.is_object()) return std::nullopt;
    // These keys may be absent but not null or another type; since nothing is edited before this
    // test, a refused value stays as it was.
    for (const char* key : {"permissions", "hooks"}) {
        auto it = settings.find(key);
        if (it != settings.end() && !it->is_object()) return std::nullopt;
    }
    const Json empty = Json::object();
    const Json& permissions = settings.contains("permissions") ? settings["permissions"] : empty;
    const Json& hooks = settings.contains("hooks") ? settings["hooks"] : empty;
    // hooks is const, and reading an absent key through a const Json is undefined, so contains
    // comes first.
    if (hooks.contains("PreToolUse") && !hooks["PreToolUse"].is_array()) return std::nullopt;

    // A rule under allow or deny is a decision already made, and such a skill gets neither rule
    // nor hook.
    std::set<std::string> settled = text_entries(permissions, "allow");
    settled.merge(text_entries(permissions, "deny"));
    const std::set<std::string> asked = text_entries(permissions, "ask");
    std::set<std::string> guarding;
    if (hooks.contains("PreToolUse")) {
        for (const auto& entry : hooks["PreToolUse"]) {
            if (!entry.is_object() || !entry.contains("hooks") || !entry["hooks"].is_array()) continue;
            for (const auto& hook : entry["hooks"])
                if (hook.is_object() && hook.contains("if") && hook["if"].is_string())
                    guarding.insert(hook["if"].get<std::string>());
        }
    }

    std::vector<std::string> add_rules;
    std::vector<const CostlySkill*> add_hooks;
    QStringList added;
    for (const CostlySkill& skill : COSTLY_SKILLS) {
        const std::string rule = std::string("Skill(") + skill.skill + ")";
        if (settled.count(rule)) continue;
        // Judged apart: with the rule under ask but no matching hook, only the hook is added, and
        // the skill still counts as added.
        const bool rule_needed = !asked.count(rule);
        const bool hook_needed = !guarding.count(rule);
        if (rule_needed) add_rules.push_back(rule);
        if (hook_needed) add_hooks.push_back(&skill);
        if (rule_needed || hook_needed) added << QString::fromUtf8(skill.skill);
    }
    if (added.isEmpty()) return std::nullopt;
    // An "ask" that is not a list cannot take a rule: leave the whole file as it is.
    if (!add_rules.empty() && permissions.contains("ask") && !permissions["ask"].is_array())
        return std::nullopt;

    if (!add_rules.empty()) {
        Json& perms = settings["permissions"];
        // Null here means operator[] has just created the key, since an explicit null was refused
        // above.
        if (perms.is_null()) perms = Json::object();
        Json& ask = perms["ask"];
        if (ask.is_null()) ask = Json::array();
        for (const auto& rule : add_rules)
            ask.push_back(rule);
    }
    if (!add_hooks.empty()) {
        Json& h = settings["hooks"];
        if (h.is_null()) h = Json::object();
        Json& pre = h["PreToolUse"];
        if (pre.is_null()) pre = Json::array();
        for (const CostlySkill* skill : add_hooks) {
            const std::string rule = std::string("Skill(") + skill->skill + ")";
            Json hook = Json::object();
            hook["type"] = "command";
            hook["if"] = rule;
            hook["command"] = costly_skill_hook_command(*skill);
            Json entry = Json::object();
            entry["matcher"] = "Skill";
            entry["hooks"] = Json::array({hook});
            pre.push_back(entry);
        }
    }
    added.sort();
    return added;
}

} // namespace hd
