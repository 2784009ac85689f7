/*
 * Collects a title and optional details in a modal form and lets it be accepted only with a title
 * that is not blank. The trimmed title() drives both the state of the OK button and the check on
 * acceptance, so the two cannot disagree. The dialog saves nothing: the caller runs it and then
 * reads title() and body().
 */
#include "terminal/todo_dialog.h"

#include "base/palette.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

TodoDialog::TodoDialog(QWidget* parent, bool editing, const QString& title, const QString& body)
    : QDialog(parent) {
    setWindowTitle(editing ? tr("Edit todo") : tr("New todo"));
    setModal(true);
    setMinimumWidth(420);
    // Its own look, so nothing of the board or the window behind it leaks in.
    const Colors& c = colors();
    setStyleSheet(
        QStringLiteral("QDialog { background: %1; }"
                       "QLabel { background: transparent; color: %2; font-size: 11px; }"
                       "QLineEdit, QPlainTextEdit { background: %3; color: %4; border: 1px solid %5;"
                       " border-radius: 4px; padding: 4px; selection-background-color: %6; }"
                       "QLineEdit:focus, QPlainTextEdit:focus { border: 1px solid %2; }"
                       "QPushButton { background: %6; color: %4; border: 1px solid %5; border-radius: 4px;"
                       " padding: 4px 14px; }"
                       "QPushButton:hover { border: 1px solid %2; }"
                       "QPushButton:disabled { color: %2; background: transparent; }")
            .arg(c.SURFACE_CHROME, c.TEXT_MUTED, c.SURFACE_TERM, c.TEXT, c.BORDER, c.SURFACE_HOVER));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);

    layout->addWidget(new QLabel(tr("Title"), this));
    title_ = new QLineEdit(title, this);
    title_->setPlaceholderText(tr("What needs doing"));
    layout->addWidget(title_);

    layout->addWidget(new QLabel(tr("Details"), this));
    body_ = new QPlainTextEdit(body, this);
    body_->setPlaceholderText(tr("Details (optional) — dropped into the terminal along with the title"));
    body_->setMinimumHeight(120);
    // The stretch factor gives the details box the extra height when the dialog is enlarged.
    layout->addWidget(body_, 1);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    // The title is checked again here, so acceptance does not rest on the button state alone. The
    // explicit this-> is needed because the constructor's title parameter hides the method of the
    // same name.
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        if (!this->title().isEmpty()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(title_, &QLineEdit::textChanged, this, &TodoDialog::update_ok);
    // The initial text was set before textChanged was connected, so the button needs this first
    // update by hand. It must come after buttons_ is created.
    update_ok();
    title_->setFocus();
}

QString TodoDialog::title() const {
    return title_->text().trimmed();
}
// Trimming affects the ends only; line breaks inside the details are kept.
QString TodoDialog::body() const {
    return body_->toPlainText().trimmed();
}

void TodoDialog::update_ok() {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!title().isEmpty());
}

} // namespace hd
