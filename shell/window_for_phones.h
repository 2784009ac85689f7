#pragma once
// The window's side of what phones see: its terminals project by project, and the window
// snapshot (open projects with their groups, panels, todos and figures, the theme, and Claude
// Code's account and limits as the status poller last reported them).
#include "agent_cli/claude_status.h"
#include "remote/phone_window.h"
#include "remote/window_snapshot.h"

#include <optional>

namespace hd {

class MainWindow;

class WindowForPhones : public remote::PhoneWindow {
  public:
    WindowForPhones(const MainWindow& window, const TerminalDirectory& terminals)
        : window_(window), terminals_(terminals) {}

    const TerminalDirectory& terminal_directory() const override { return terminals_; }
    Json phone_state() override;
    FlowSession* flow_session(const QString& flow_id) const override;
    QStringList open_project_ids() const override;
    std::optional<QString> group_folder(const QString& project_id, int group) const override;
    void claim_session(const QString& project_id, int group, const QString& session_id) override;
    std::pair<QSet<QString>, QSet<QString>> session_scope(const QString& project_id,
                                                          int group) const override;

    // The status poller's latest (none: not reported yet, and left out of the snapshot).
    void set_limits(const OptionalUsageLimits& limits) { limits_ = limits; }
    void set_account(const OptionalAccount& account) { account_ = account; }

  private:
    Json project_json(const QString& id);

    const MainWindow& window_;
    const TerminalDirectory& terminals_;
    remote::TodoCache todos_;
    OptionalUsageLimits limits_;
    OptionalAccount account_;
};

} // namespace hd
