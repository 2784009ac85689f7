#pragma once
// How the editor and the workbench name a file: its own name, and the label of its tab.
#include <QString>

namespace hd {

inline constexpr int TAB_MAX = 28;

// The file's own name: the last component of a local path or an ssh location.
QString file_name_of(const QString& path);
// The name cut to TAB_MAX characters, keeping a short extension.
QString tab_label(const QString& path);

} // namespace hd
