#pragma once
// The app-settings skill text: where a project keeps its app name, version, identifiers and icons.
// A small stand-in for the project-properties inspection until that lands: it recognises a few
// common stacks by their files and names where each property lives, never its value, so the text
// only changes when the project's shape changes.
#include <QByteArray>
#include <QString>

namespace hd {

// The skill's Markdown (frontmatter, heading, one section per stack, rules), ending with one
// newline; empty when no stack is recognised or `root` is not a folder.
QByteArray describe_app_settings(const QString& root);

} // namespace hd
