#pragma once
// The words of a chat's context meter and its tooltip, from one usage reading.
#include "agent_cli/claude_status.h"

#include <QString>

namespace hd {

// "ctx 52k · 26%"; "" for a reading without context (the meter hides).
QString meter_text(const Usage& usage, long long window);
// The tooltip's lines joined by line feeds; "" for a reading without context.
QString meter_tooltip(const Usage& usage, long long window);

} // namespace hd
