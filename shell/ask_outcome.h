#pragma once
// What became of a job handed to Claude Code in a terminal, for the panel that asked.
#include <functional>

namespace hd {

enum class AskOutcome {
    Typed,    // typed into Claude Code's input and submitted
    Declined, // the user said no to starting Claude Code, or closed its pane first
    TimedOut, // Claude Code never showed its prompt in time; nothing was typed
    Asking,   // Claude Code runs in the pane but shows a screen of its own instead of its prompt
              // (a first-run question, a sign-in, a message); nothing was typed and the pane was
              // brought forward
    Ended,    // Claude Code ended in the pane before it showed its prompt; the pane was brought
              // forward, showing what it said
};
using AskReply = std::function<void(AskOutcome)>;

} // namespace hd
