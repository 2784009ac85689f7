#pragma once
// What became of a job handed to Claude Code in a terminal, for the panel that asked.
#include <functional>

namespace hd {

enum class AskOutcome {
    Typed,    // typed into Claude Code's input and submitted
    Declined, // the user said no to starting Claude Code, or closed its pane first
    TimedOut, // Claude Code never showed its prompt in time; nothing was typed
};
using AskReply = std::function<void(AskOutcome)>;

} // namespace hd
