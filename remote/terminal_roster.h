#pragma once
// The terminal roster, the "list" of a "terms" frame: one entry per terminal of the window's
// directory, in its order, titled by the terminal's place in its project ("zsh <n>"), so closing
// an earlier one renames the later ones (and the id of a later one that has none of its own).
#include "base/json_io.h"

namespace hd {
class TerminalDirectory;
}

namespace hd::remote {

// [{"id", "project", "title"}].
Json roster_json(const TerminalDirectory& directory);

} // namespace hd::remote
