#pragma once
// The one floating terminal per project where the git menu's commands run, so a diff, a log or a
// push never lands in a pane the user works in. A real shell: editors, pagers and prompts work.
#include "base/config.h"
#include "base/floating.h"
#include "base/models.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <optional>

class QFrame;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace hd {

class Terminal;

class GitTerminal : public FloatingPanel {
    Q_OBJECT
  public:
    GitTerminal(const Project& project, int font_size = DEFAULT_FONT_SIZE, QWidget* parent = nullptr);

    // Shows the panel and types the command with Enter as soon as the shell itself reads the
    // keyboard (never into a pager or an editor still open there). A shell that ended is
    // replaced by a fresh one first.
    void run(const QString& command);
    void set_font_size(int size);
    void apply_theme();
    void shutdown();

    // The git menu as the commands button opens it; the caller owns it.
    QMenu* build_menu();
    // Whether the shell, not a program it started, has the terminal's foreground.
    bool shell_in_foreground() const;
    // The command waiting for the foreground program to end, if any.
    std::optional<QString> waiting_command() const { return waiting_; }

    const Project& project() const { return project_; }
    // The shell now there (a fresh one replaces a shell that ended).
    Terminal* terminal() const { return terminal_; }

  private:
    void make_terminal();
    void deliver(const QString& command);
    void check_waiting();
    void show_menu();
    void restyle();

    // Its parts, named for style sheets and tests: gitHeader holding gitTitle, gitCommand (the
    // command running or waiting), gitCommands (the menu button) and gitClose.
    const Project project_;
    Terminal* terminal_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* command_label_ = nullptr;
    QToolButton* commands_btn_ = nullptr;
    QToolButton* close_btn_ = nullptr;
    QFrame* header_frame_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* icon_ = nullptr;
    int font_size_;
    bool shell_ended_ = false;
    std::optional<QString> waiting_;
    QTimer wait_timer_;
    QElapsedTimer waiting_since_;
};

// The name of the program leading a process group ("less", "vim"), "" when unknown.
QString process_group_name(qint64 pgid);

} // namespace hd
