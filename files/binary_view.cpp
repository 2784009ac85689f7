/*
 * Shows a centred notice in place of a file's content; name and size are fixed at construction,
 * while restyle() rereads the palette on each call.
 */
#include "files/binary_view.h"

#include "base/number_text.h"
#include "base/palette.h"
#include "files/file_names.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hd {

BinaryView::BinaryView(const QString& path, qint64 size, QWidget* parent) : QWidget(parent), path_(path) {
    auto* layout = new QVBoxLayout(this);
    name_ = new QLabel(file_name_of(path));
    note_ = new QLabel(
        QStringLiteral("Binary file · %1\n\nNot shown, because displaying it as text would be noise.")
            .arg(human_size(size)));
    for (QLabel* l : {name_, note_})
        l->setAlignment(Qt::AlignCenter);
    // Equal stretches above and below keep the labels in the middle of the height.
    layout->addStretch(1);
    layout->addWidget(name_);
    layout->addWidget(note_);
    layout->addStretch(1);
    setAutoFillBackground(true);
    restyle();
}

// The colours are copied into style sheet text, so a palette change shows only after another call.
void BinaryView::restyle() {
    const CodeColors& c = editor_colors();
    setStyleSheet(QStringLiteral("background: %1;").arg(c.BG));
    name_->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600; color: %1;").arg(c.FG));
    note_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(c.MUTED));
}

} // namespace hd
