#pragma once
// The workspace header's looks, read from the shared palette each time they are applied.
#include <QString>

namespace hd {

QString workspace_background_qss();
QString header_qss();
QString name_label_qss();
QString git_label_qss();
QString header_button_qss(const QString& project_hex);
QString teach_button_qss(const QString& agent);
QString chip_qss(bool active, const QString& project_hex);

} // namespace hd
