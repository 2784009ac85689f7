// The toolbars' overflow button drawn rather than read from a picture file.
#include "shell/toolbar_style.h"

#include "base/palette.h"

#include <QPainter>
#include <QPixmap>

namespace hd {

// Draws the toolbar overflow icon in code and leaves other icons to the base style. The colour is
// read at each call, so an icon already handed out keeps its old one.
QIcon ToolbarStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(colors().TEXT_DIM));
    if (icon == SP_ToolBarVerticalExtensionButton) {
        // Turns about the centre (8, 8), not the corner, so the mark points down and stays inside
        // the pixmap.
        painter.translate(pixmap.width() / 2.0, pixmap.height() / 2.0);
        painter.rotate(90);
        painter.translate(-pixmap.width() / 2.0, -pixmap.height() / 2.0);
    }
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("»"));
    return QIcon(pixmap);
}

} // namespace hd
