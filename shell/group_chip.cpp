/*
 * Turns mouse gestures on a group's chip into signals and leaves acting on them to whoever is
 * connected.
 */
#include "shell/group_chip.h"

#include <QMenu>
#include <QMouseEvent>

namespace hd {

GroupChip::GroupChip(const QString& name, QWidget* parent) : QPushButton(name, parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(CHIP_H);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = make_menu();
        menu->exec(mapToGlobal(pos));
        // The menu is a child of the chip, so without this each right click would leave one more
        // of them alive until the chip itself goes.
        menu->deleteLater();
    });
}

QMenu* GroupChip::make_menu() {
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Rename group…"), this, &GroupChip::renameRequested);
    menu->addAction(QStringLiteral("Working directory…"), this, &GroupChip::cwdRequested);
    if (has_cwd_) menu->addAction(QStringLiteral("Use the project root"), this, &GroupChip::cwdCleared);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Close group"), this, &GroupChip::closeRequested);
    return menu;
}

void GroupChip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit renameRequested();
    // The base class treats a double-click as another press, so the button still behaves like one.
    QPushButton::mouseDoubleClickEvent(event);
}

} // namespace hd
