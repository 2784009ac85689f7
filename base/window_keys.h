#pragma once
// The window's shortcuts. Each answers on the Super (Meta) form and on a combination that GNOME and
// KDE leave free, the way terminal programs on Linux do it: Control+Shift+letter, Alt+digit for
// projects, Control+= / Control+- / Control+0 for the font size. The Linux form comes first, so
// menus show it.
#include <QKeySequence>
#include <QList>

namespace hd {

enum class WindowKey {
    OpenFolder,
    StackBelow,
    Broadcast,
    CloseProject,
    Quit,
    NewTerminal,
    CloseTerminal,
    StartAgent,
    TodoBoard,
    FontBigger,
    FontSmaller,
    FontReset,
    NextProject,
    PreviousProject,
    NewProject,
    Inspector,
    Remote,
    // A new panel of each kind (the terminal's is NewTerminal, the one below it StackBelow).
    ChatPanel,
    AgentsPanel,
    FilesPanel,
    SshPanel,
    BrowserPanel,
    DevicePanel,
    ProjectPanel,
    ProfilerPanel,
    // F10 opens the menu bar's first menu, as in GTK and KDE programs.
    Menus,
};

inline constexpr WindowKey ALL_WINDOW_KEYS[] = {
    WindowKey::OpenFolder,    WindowKey::StackBelow,      WindowKey::Broadcast,     WindowKey::CloseProject,
    WindowKey::Quit,          WindowKey::NewTerminal,     WindowKey::CloseTerminal, WindowKey::StartAgent,
    WindowKey::TodoBoard,     WindowKey::FontBigger,      WindowKey::FontSmaller,   WindowKey::FontReset,
    WindowKey::NextProject,   WindowKey::PreviousProject, WindowKey::NewProject,    WindowKey::Inspector,
    WindowKey::Remote,        WindowKey::ChatPanel,       WindowKey::AgentsPanel,   WindowKey::FilesPanel,
    WindowKey::SshPanel,      WindowKey::BrowserPanel,    WindowKey::DevicePanel,   WindowKey::ProjectPanel,
    WindowKey::ProfilerPanel, WindowKey::Menus,
};

// Every combination that triggers `key`, the one to show first.
QList<QKeySequence> window_keys(WindowKey key);
// The combinations that show project `row` (0 for the first): Alt+1… and Super+1….
QList<QKeySequence> project_keys(int row);
// True for a combination the window owns, so a terminal lets it through instead of sending it
// to its program.
bool is_window_key(QKeyCombination combination);

} // namespace hd
