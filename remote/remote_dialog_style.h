#pragma once
// The look of the Remote dialog and its password prompt, from the palette at the time of the call
// (a theme switch restyles them).
#include <QString>

namespace hd::remote {

QString dialog_style_sheet();

} // namespace hd::remote
