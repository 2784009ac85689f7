#include "terminal/todo_card_widget.h"

#include "base/palette.h"
#include "terminal/todo_board_model.h"

#include <QLabel>
#include <QVBoxLayout>

namespace hd {

TodoCardWidget::TodoCardWidget(const Todo& todo, QWidget* parent) : QFrame(parent) {
    const Colors& c = colors();
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("TodoCardWidget { background: transparent; border: none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 6, 9, 6);
    layout->setSpacing(2);

    const bool done = todo.status == QLatin1String(DONE);
    title_ = new QLabel(todo.title, this);
    title_->setWordWrap(true);
    // Plain text keeps markup typed into a title visible as typed instead of being rendered.
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 11px; font-weight: 600;")
            .arg(done ? c.TEXT_MUTED : c.TEXT));
    if (done) {
        QFont f = title_->font();
        f.setStrikeOut(true);
        title_->setFont(f);
    }
    layout->addWidget(title_);

    // With an empty body preview_ stays null, so callers of preview_label() must check it.
    if (!todo.body.isEmpty()) {
        preview_ = new ElidedLabel(todo_preview(todo.body), this);
        preview_->setStyleSheet(
            QStringLiteral("background: transparent; color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
        layout->addWidget(preview_);
    }
    // Presses, drags and double clicks belong to the row underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace hd
