#pragma once
// Style sheets of the docking frame, built from the current palette each time they are asked for.
#include <QString>

namespace hd {

// The slim, opaque scroll-bar style of the group strips (and of the workbench, with colours of
// its own). An empty colour means its default: the sidebar surface, "#4b4b52", the muted text.
QString scrollbar_qss(const QString& track = {}, const QString& handle = {}, const QString& hover = {});

} // namespace hd
