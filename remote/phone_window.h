#pragma once
// What phones see of the window, as the window gives it: its terminals, project by project in the
// order of the project list, and the window snapshot. The shell implements it; the remote parts
// only read through it, so they never include the shell.
#include "base/json_io.h"
#include "terminal/terminal.h"

#include <QPointer>
#include <QString>
#include <vector>

namespace hd::remote {

struct ProjectTerminals {
    QString project_id;
    QString project_name;                      // "" when the project record is missing
    std::vector<QPointer<Terminal>> terminals; // group, column and stack order
};

class PhoneWindow {
  public:
    virtual ~PhoneWindow() = default;
    virtual std::vector<ProjectTerminals> phone_terminals() const = 0;
    // The keys of the "state" frame: "projects", "theme", and "account" and "limits" once known.
    virtual Json phone_state() = 0;
};

} // namespace hd::remote
