#pragma once
// What phones see of the window, as the window gives it: its terminal directory (every terminal,
// project by project in the order of the project list, kept up to date by the window) and the
// window snapshot. The shell implements it; the remote parts only read through it, so they never
// include the shell.
#include "base/json_io.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace hd {
class FlowSession;
class TerminalDirectory;
} // namespace hd

namespace hd::remote {

class PhoneWindow {
  public:
    virtual ~PhoneWindow() = default;
    // Lives as long as the window; readers may keep it.
    virtual const TerminalDirectory& terminal_directory() const = 0;
    // The keys of the "state" frame: "projects", "theme", and "account" and "limits" once known.
    virtual Json phone_state() = 0;

    // What follows has a window without flows or projects (a bare terminal) as its default.

    // The flow of the agents panel with this id, in any group of any open project; none when
    // there is none.
    virtual FlowSession* flow_session(const QString& /*flow_id*/) const { return nullptr; }

    // The ids of the open projects.
    virtual QStringList open_project_ids() const { return {}; }
    // Where a phone's conversation of a project's group runs: the group's working folder (the
    // shown group's for an index out of range); none when the project is not open.
    virtual std::optional<QString> group_folder(const QString& /*project_id*/, int /*group*/) const {
        return std::nullopt;
    }
    // Records a session id as the group's own, so the desktop's panes and chats never take it,
    // and saves the layout.
    virtual void claim_session(const QString& /*project_id*/, int /*group*/, const QString& /*session_id*/) {}
    // The ids the group has had, and those any group of the project has had.
    virtual std::pair<QSet<QString>, QSet<QString>> session_scope(const QString& /*project_id*/,
                                                                  int /*group*/) const {
        return {};
    }
};

} // namespace hd::remote
