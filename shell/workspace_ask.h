#pragma once
// Handing a job to Claude Code in a terminal pane: the parts that need no widget, and the check
// that Claude Code itself, not the shell or another program, reads the pane's keyboard now.
#include "agent_cli/claude_processes.h"

#include <QString>
#include <functional>
#include <sys/types.h>

namespace hd {

class Terminal;

// Checks made while waiting for Claude Code: one at once, then every 250 ms, for at most 40 s;
// the request goes in once Claude Code runs in the pane and its screen shows its input prompt.
inline constexpr int ASK_CHECK_MS = 250;
inline constexpr int ASK_WAIT_MS = 40000;
// Enter goes in on its own once the screen shows the pasted request: Claude Code's input tells
// a typed Enter from a pasted line break only when they come apart, and takes a paste a while.
inline constexpr int ASK_PASTE_WAIT_MS = 10000;
inline constexpr int ASK_LINE_MAX = 160;

// The question box's rich text: the prompt's first line, cut to 160 characters and escaped.
QString ask_claude_question(const QString& prompt);

// The prompt as it is typed into Claude Code's input, without the Enter: trailing line breaks
// removed, control characters other than line feeds and tabs dropped (so nothing in it acts as
// a key), wrapped as one paste when the terminal asked for bracketed paste (so its line breaks
// stay inside the request instead of acting on the input).
QString ask_claude_typing(const QString& prompt, bool bracketed_paste);

// Whether Claude Code's screen shows its input prompt (a line beginning "❯", or "> " inside its
// input box), ready to take the request; never while one of its choice dialogs is open.
bool claude_prompt_ready(const QString& screen);
// Whether the screen shows the request pasted into the input: the CLI's placeholder for a long
// paste, or the start of the request's first line.
bool claude_shows_paste(const QString& screen, const QString& prompt);

// What the user is told when Claude Code never got ready.
QString ask_timeout_text();
// What the user is told when Claude Code ran in the pane all along but showed a screen of its own.
QString ask_screen_text();
// What the user is told when Claude Code ended in the pane before it showed its prompt.
QString ask_ended_text();

// The Enter key as a terminal sends it. A line feed only breaks the line in Claude Code's input.
inline const QString ENTER_KEY = QStringLiteral("\r");

// Whether a `claude` below the shell leads the terminal's foreground process group, given the
// group (from the terminal) and each process's group: the shell itself, a pager or an editor
// in the foreground all give false.
bool claude_leads_foreground(Pid shell_pid, pid_t foreground_pgid, const ProcessTree& tree,
                             const std::function<pid_t(Pid)>& pgid_of);

// The same for a pane's terminal, right now (reads /proc); false when no shell runs there.
bool claude_in_foreground(Terminal* terminal);
// Whether a typed command would reach the pane's shell: it has not started yet (the command
// waits for it), or it reads the keyboard itself rather than a program it runs.
bool shell_takes_commands(Terminal* terminal);
// The program that reads the pane's keyboard instead of its shell ("vim", "claude"); "" while
// the shell itself does (or has not started yet).
QString foreground_program(Terminal* terminal);

} // namespace hd
