// One finding's row on a task card.
#include "agents/finding_row.h"

#include "base/palette.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

namespace {
// Builds and drives one row for a Finding: a mark and the title on top and, when the finding names
// a file, a chip and possibly a thumbnail below. The constructor creates the child widgets once
// and ends in restyle, which can be called again later to change the accent or the board state
// without rebuilding. The row carries out nothing itself: a left press on it emits add, while the
// chip and the thumbnail emit open.
constexpr int THUMB_W = 210;
constexpr int THUMB_H = 84;
} // namespace

FindingRow::FindingRow(const Finding& finding, bool on_board, const QString& accent, QWidget* parent)
    : QFrame(parent), finding_(finding), on_board_(on_board), accent_(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 3, 4, 3);
    column->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    mark_ = new QLabel(this);
    mark_->setFixedWidth(14);
    mark_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText); // an agent's words are never markup
    title_->setWordWrap(true);
    title_->setText(finding.title);
    top->addWidget(mark_);
    top->addWidget(title_, 1);
    column->addLayout(top);
    if (!finding.file.isEmpty()) {
        const QString name = QFileInfo(finding.file).fileName() +
                             (finding.line > 0 ? QStringLiteral(":%1").arg(finding.line) : QString());
        chip_ = new QPushButton(
            QString::fromUtf8(is_image(finding.file) ? "🖼" : "↗") + QStringLiteral("  ") + name, this);
        chip_->setFixedHeight(16);
        chip_->setCursor(Qt::PointingHandCursor);
        chip_->setToolTip(QStringLiteral("Open ") + finding.file);
        connect(chip_, &QPushButton::clicked, this, &FindingRow::open);
        auto* chip_row = new QHBoxLayout();
        // The left margin of 20 is the mark's width of 14 plus the spacing of 6, which puts the
        // chip under the title's text.
        chip_row->setContentsMargins(20, 0, 0, 0);
        chip_row->addWidget(chip_);
        chip_row->addStretch(1);
        column->addLayout(chip_row);
        if (is_image(finding.file)) {
            QImageReader reader(finding.file);
            const QImage image = reader.read();
            // The suffix alone does not prove a readable picture. When decoding fails the row
            // keeps its chip and thumb_ stays null.
            if (!image.isNull()) {
                thumb_ = new QLabel(this);
                // Keeping the aspect ratio fits the picture inside the box: 420 by 840 becomes 42
                // by 84. Smaller pictures are enlarged to fit too.
                thumb_->setPixmap(QPixmap::fromImage(
                    image.scaled(THUMB_W, THUMB_H, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                thumb_->setCursor(Qt::PointingHandCursor);
                thumb_->setToolTip(QStringLiteral("Open ") + finding.file);
                // A QLabel has no clicked signal, so its presses are caught in eventFilter.
                thumb_->installEventFilter(this);
                auto* thumb_row = new QHBoxLayout();
                thumb_row->setContentsMargins(20, 0, 0, 0);
                thumb_row->addWidget(thumb_);
                thumb_row->addStretch(1);
                column->addLayout(thumb_row);
            }
        }
    }
    // Must come after mark_ and title_ exist, since restyle uses both without a check.
    restyle(accent, on_board);
}

void FindingRow::restyle(const QString& accent, bool on_board) {
    accent_ = accent;
    on_board_ = on_board;
    const Colors& c = colors();
    mark_->setText(on_board ? QString::fromUtf8("✓") : QString::fromUtf8("＋"));
    mark_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(on_board ? c.TEXT_MUTED : accent));
    title_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(on_board ? c.TEXT_MUTED : c.TEXT));
    // The chip and the thumbnail set cursors of their own, so they keep the hand when the row
    // changes to the arrow.
    setCursor(on_board ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (chip_)
        chip_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; "
                           "border-radius: 3px; font-size: 9px; padding: 0 4px; }"
                           "QPushButton:hover { color: %3; background: %4; border-color: %5; }")
                .arg(c.TEXT_DIM, c.BORDER, c.TEXT, c.SURFACE_HOVER, accent));
}

void FindingRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit add();
    QFrame::mousePressEvent(event);
}

bool FindingRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == thumb_ && event->type() == QEvent::MouseButtonPress) {
        emit open();
        // Returning true ends the press here. Otherwise the label would pass it up to the row, and
        // a left press would emit add as well as open.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace hd
