/*
 * Asks for one command and its menu name, and lets it be saved once the command is non-empty and
 * not yet in the list. Typing in the command field runs command_edited, which updates the name
 * while name_own_ is false and then calls refresh to set the note and the Save button. The dialog
 * stores nothing itself: after it is accepted, the caller reads command() and name().
 */
#include "terminal/add_command_dialog.h"

#include "terminal/saved_commands.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd {

namespace {
constexpr int DIALOG_WIDTH = 480; // room for a typical command line and the whole title
} // namespace

// Anything but an array becomes an empty array, so refresh can loop over saved_ without checking
// its type.
AddCommandDialog::AddCommandDialog(const Json& saved, QWidget* parent)
    : QDialog(parent), saved_(saved.is_array() ? saved : Json::array()) {
    setObjectName(QStringLiteral("addCommandDialog"));
    setWindowTitle(tr("Add command"));
    setMinimumWidth(DIALOG_WIDTH);

    command_ = new QLineEdit(this);
    command_->setObjectName(QStringLiteral("addCommandText"));
    command_->setPlaceholderText(tr("for example: npm run dev"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("addCommandName"));
    name_->setToolTip(tr("What the saved-commands menu shows; the command itself when left as it is"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("addCommandNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->hide();

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("Command to save:"), command_);
    form->addRow(tr("Short name for the menu:"), name_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(note_);
    column->addWidget(buttons_);

    // textEdited fires for typing but not for setText, so the name filled in by command_edited
    // does not count as the user's own.
    connect(command_, &QLineEdit::textEdited, this, &AddCommandDialog::command_edited);
    // A name typed by the user is theirs; cleared again, it follows the command once more.
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { name_own_ = !text.isEmpty(); });
    command_->setFocus();
    refresh();
}

QString AddCommandDialog::command() const {
    return command_->text().trimmed();
}

QString AddCommandDialog::name() const {
    return name_->text().trimmed();
}

void AddCommandDialog::set_values(const QString& command, const QString& name) {
    command_->setText(command);
    // Called by hand because setText emits no textEdited; without it the name, note and Save
    // button would still reflect the old command.
    command_edited();
    if (!name.isEmpty()) {
        name_->setText(name);
        name_own_ = true;
    }
}

void AddCommandDialog::command_edited() {
    if (!name_own_)
        name_->setText(command().isEmpty() ? QString() : command_title(Json(command().toStdString())));
    refresh();
}

void AddCommandDialog::refresh() {
    // The trimmed text is compared, so " npm test " matches a saved "npm test".
    const QString cmd = command();
    bool known = false;
    for (const Json& entry : saved_)
        if (!cmd.isEmpty() && command_text(entry) == cmd) known = true;
    note_->setText(known ? tr("This command is already in the menu.") : QString());
    note_->setVisible(known);
    buttons_->button(QDialogButtonBox::Save)->setEnabled(!cmd.isEmpty() && !known);
}

} // namespace hd
