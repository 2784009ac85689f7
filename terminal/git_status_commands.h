#pragma once
#include "base/shell_quote.h"
// The everyday git commands of the git menus and the text each one types into the git terminal.
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace hd {

// One row of the git menu: a label and the command it types, or a separator.
struct GitMenuRow {
    const char* label; // nullptr for a separator
    const char* command;
    bool is_separator() const { return label == nullptr; }
};

// Never typed itself: asks for a commit message first.
inline constexpr const char* COMMIT_PROMPT = "@commit";
inline constexpr int COMMIT_DIALOG_WIDTH = 520; // px, the commit message dialog at least

inline constexpr std::array<GitMenuRow, 15> GIT_COMMANDS{{
    {"Status", "git status"},
    {"Diff", "git diff"},
    {"Diff staged", "git diff --staged"},
    {"Log (graph)", "git log --oneline --graph --decorate -20"},
    {nullptr, nullptr},
    {"Stage all", "git add -A"},
    {"Commit…", COMMIT_PROMPT},
    {"Amend last commit", "git commit --amend"},
    {nullptr, nullptr},
    {"Pull (rebase)", "git pull --rebase"},
    {"Push", "git push"},
    {"Fetch all", "git fetch --all --prune"},
    {nullptr, nullptr},
    {"Stash", "git stash push"},
    {"Stash pop", "git stash pop"},
}};

// "git commit -m <quoted message>" for a message (trimmed), or "" when it is blank.
QString commit_command(const QString& message);

// Asks for a commit message; none when the user cancelled.
using CommitMessagePrompt = std::function<std::optional<QString>()>;

// The text to type for a menu command, or "" when nothing is to be typed. Only the commit entry
// asks (through `ask`); every other command comes back unchanged.
QString resolve_git_command(const QString& command, const CommitMessagePrompt& ask);

// The same, asking in a modal "Commit" dialog over `widget`.
QString resolve_git_command(QWidget* widget, const QString& command);

} // namespace hd
