#pragma once
// Every agent CLI the program drives, described once: what settings, saved entries and phones call
// it, what the user reads, its colour, its models, how a pane starts it, how the process list
// shows it, where it keeps its files and how it is found. The rest of the program reads this table
// rather than comparing names; what only one CLI does is asked of its `id`, so a new row makes the
// compiler point at every switch that must learn it.
#include "agent_cli/agent_models.h"
#include "agent_cli/claude_cli.h"
#include "agent_cli/codex_cli.h"
#include "base/palette.h"

#include <QString>
#include <array>
#include <span>

namespace hd {

enum class AgentId { Claude, Codex };

struct AgentCli {
    AgentId id;
    QLatin1String name;                  // "claude": the active-agent setting, saved entries, phones
    QLatin1String label;                 // "Claude Code": what the user reads
    QLatin1String short_label;           // "Claude": in "Message Claude", "Teach Claude"
    QLatin1String accent;                // the colour of everything that stands for it
    std::span<const ModelChoice> models; // its model picker's rows, Default ("") first
    std::span<const Blurb> model_blurbs;
    QString (*model_name)(const QString& model_id); // the short name of a model id it reports
    QLatin1String start_command;                    // what a pane types to start it
    QLatin1String process_name;                     // its executable, as the process list names it
    QLatin1String home_folder;                      // its own files and records, under the user's home folder
    QLatin1String instructions_file;                // the project file it reads standing instructions from
    const char* not_installed;                      // what a panel says when the locator finds no install
    CliLocator& (*locator)();
    // The status poller follows its processes and sessions in the panes (a pane's session is
    // remembered, resumed, and cleared when the agent is started afresh).
    bool status_polled;
    // It runs helpers in sessions of their own, which a pane's hang-up never reaches: they are
    // ended with the pane.
    bool leaves_strays;

    // Whether `id` is one of its model rows ("" is Default, always one).
    bool offers_model(const QString& id) const;
    // The blurb of a model row; "" for Default and for ids outside the table.
    QString model_blurb_of(const QString& id) const;
    // Whether a process-list command is this CLI: its name, or a path ending in "/" and its name.
    bool is_process(const QString& comm) const;
};

inline constexpr std::array<AgentCli, 2> AGENT_CLIS = {{
    {AgentId::Claude, QLatin1String("claude"), QLatin1String("Claude Code"), QLatin1String("Claude"),
     QLatin1String(CLAUDE_ACCENT), MODEL_CHOICES, MODEL_BLURBS, &model_name, QLatin1String("claude"),
     QLatin1String("claude"), QLatin1String(".claude"), QLatin1String("CLAUDE.md"), claude_cli::NOT_INSTALLED,
     &claude_cli::locator, true, false},
    {AgentId::Codex, QLatin1String("codex"), QLatin1String("Codex"), QLatin1String("Codex"),
     QLatin1String(CODEX_ACCENT), CODEX_MODEL_CHOICES, CODEX_MODEL_BLURBS, &codex_model_name,
     QLatin1String("codex"), QLatin1String("codex"), QLatin1String(".codex"), QLatin1String("AGENTS.md"),
     codex_cli::NOT_INSTALLED, &codex_cli::locator, false, true},
}};

// The row of `name`; nullptr for a name outside the table (names are matched exactly).
const AgentCli* find_agent_cli(const QString& name);
// The row of `name`, the first row's (Claude Code's) for a name outside the table.
const AgentCli& agent_cli(const QString& name);
constexpr const AgentCli& agent_cli(AgentId id) {
    for (const AgentCli& cli : AGENT_CLIS)
        if (cli.id == id) return cli;
    return AGENT_CLIS.front();
}
// The row whose process a process-list command is; nullptr for any other program.
const AgentCli* agent_cli_of_process(const QString& comm);

} // namespace hd
