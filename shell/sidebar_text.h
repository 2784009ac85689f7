#pragma once
// What a project row says about its project, and the working mark's pulse: no widgets here.
#include "agent_cli/claude_status.h"

#include <QString>
#include <optional>

namespace hd {

inline constexpr const char* MISSING_RED = "#f87171";

struct MetaLine {
    QString text;
    bool missing = false; // drawn in red
};

// "path missing"; "ctx 46k · out 1.2k"; "ctx 46k"; or "no session".
MetaLine project_meta_line(const std::optional<Usage>& usage, bool missing);

// The working mark's opacity: 0.3 → 1.0 and back in steps of 0.15.
struct Pulse {
    static constexpr double LOW = 0.3;
    static constexpr double HIGH = 1.0;
    static constexpr double STEP = 0.15;
    double opacity = LOW;
    bool rising = true;
    void step();
};

} // namespace hd
