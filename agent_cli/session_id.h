#pragma once
#include <QString>

namespace hd {

// Whether a Claude Code session id has its real shape (a UUID). Ids read from files are used in
// paths and typed into shells only in this shape.
bool is_session_id(const QString& id);

} // namespace hd
