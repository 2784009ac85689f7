#pragma once
// The style the program's toolbars use: the application's own, with the overflow button ("»",
// what does not fit a narrow window) drawn in the text colour of the theme shown at the time (the
// style's own arrow is dark on the dark bar). The program sets it for the whole application
// before its first window: the style's arrow is a picture file, and reading the first picture
// file loads every image format Qt has a plugin for.
#include <QProxyStyle>

namespace hd {

class ToolbarStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace hd
