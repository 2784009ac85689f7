#pragma once
// The app-settings skill text: where a project keeps its app name, version, identifiers and icons,
// as the project-properties inspection finds them.
#include <QByteArray>
#include <QString>

namespace hd {

// The skill's Markdown, ending with one newline; empty when no stack is recognised or `root` is
// not a folder. It names files, never values, so it only changes when the project's shape does.
QByteArray describe_app_settings(const QString& root);

} // namespace hd
