#pragma once
#include "base/themes.h"

#include <vector>

namespace hd::themes {

// Every built-in theme; the first is the default.
const std::vector<Theme>& all_themes();

} // namespace hd::themes
