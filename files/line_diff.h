#pragma once
// The lines that differ between two texts, as a unified diff ("-" lines of the first, "+" of the
// second, three lines of context, "@@" heads), for showing a file's disk version beside the
// text on show. No widgets.
#include <QString>

namespace hd {

QString unified_diff(const QString& before, const QString& after, const QString& before_name,
                     const QString& after_name);

} // namespace hd
