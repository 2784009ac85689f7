#pragma once
// The costly-skill guard in Claude Code's .claude/settings.local.json: an "ask" permission rule and a
// PreToolUse hook that makes Claude Code stop and say why before it loads a skill that would fill the
// context with a huge reference. A project that already decided about a skill keeps its decision.
#include "base/json_io.h"

#include <QStringList>
#include <array>
#include <optional>

namespace hd {

struct CostlySkill {
    const char* skill;
    const char* reason;
};

inline constexpr std::array<CostlySkill, 1> COSTLY_SKILLS = {{
    {"claude-api",
     "The claude-api skill inlines a full Anthropic SDK reference — roughly 250,000 tokens of documentation "
     "that stay in context for the rest of this session and cannot be unloaded. Continue only if this "
     "project "
     "really calls the Anthropic API; otherwise read the source and run claude --help instead."},
}};

// The hook's shell command: echo of the compact decision JSON, single-quoted.
std::string costly_skill_hook_command(const CostlySkill& skill);

// Adds what is missing to `settings` (a parsed settings.local.json). Gives the skills added, or
// nothing when the value has a shape it must not touch or nothing needed adding.
std::optional<QStringList> add_costly_skill_guards(Json& settings);

} // namespace hd
