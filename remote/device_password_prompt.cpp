/*
 * Builds the dialog that collects a new device password in two hidden fields and lets it through
 * only when both agree and the password rule has no objection. Every edit in either field runs the
 * check again, which sets both the accept button and the note below the fields. The caller reads
 * the password from the dialog; nothing is stored or hashed here.
 */
#include "remote/device_password_prompt.h"

#include "remote/device_password.h"
#include "remote/remote_dialog_style.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd::remote {

DevicePasswordPrompt::DevicePasswordPrompt(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set a device password"));
    setObjectName(QStringLiteral("devicePasswordPrompt"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    auto* intro = new QLabel(
        QStringLiteral("Before a phone can use this computer, choose a device password. A phone signed into "
                       "your account must enter it before it can see a terminal, send a message or touch "
                       "a device. Use a long passphrase: it is the lock on your shells."),
        this);
    intro->setWordWrap(true);
    intro->setObjectName(QStringLiteral("blurb"));
    layout->addWidget(intro);
    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("password"));
    first_->setEchoMode(QLineEdit::Password);
    first_->setPlaceholderText(QStringLiteral("Device password"));
    second_ = new QLineEdit(this);
    second_->setObjectName(QStringLiteral("repeat"));
    second_->setEchoMode(QLineEdit::Password);
    second_->setPlaceholderText(QStringLiteral("The same again"));
    layout->addWidget(first_);
    layout->addWidget(second_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("status"));
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* buttons = new QDialogButtonBox(this);
    set_ = buttons->addButton(QStringLiteral("Set and switch on"), QDialogButtonBox::AcceptRole);
    set_->setObjectName(QStringLiteral("set"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(first_, &QLineEdit::textChanged, this, &DevicePasswordPrompt::check);
    connect(second_, &QLineEdit::textChanged, this, &DevicePasswordPrompt::check);
    connect(first_, &QLineEdit::returnPressed, second_, [this] { second_->setFocus(); });
    // Enter here calls accept() directly, past the button, so it has to respect the button's
    // enabled state or an unchecked password would get through.
    connect(second_, &QLineEdit::returnPressed, this, [this] {
        if (set_->isEnabled()) accept();
    });
    setStyleSheet(dialog_style_sheet());
    // Run once by hand, since no text has changed yet: the empty fields leave the button disabled
    // from the start.
    check();
    first_->setFocus();
}

// Returns the first entry at any moment, checked or not; only after acceptance is it known to
// equal the second.
QString DevicePasswordPrompt::password() const {
    return first_->text();
}

void DevicePasswordPrompt::check() {
    const bool filled = !first_->text().isEmpty();
    const bool same = first_->text() == second_->text();
    const QString problem = device_password_problem(first_->text());
    set_->setEnabled(filled && same && problem.isEmpty());
    // A password problem is shown before a mismatch, and a mismatch only once the second field has
    // text. With "abc" in the first field the length sentence shows; with eight characters there
    // and an empty second field the note is blank, though the button stays disabled.
    if (filled && !problem.isEmpty())
        note_->setText(problem);
    else
        note_->setText(filled && !second_->text().isEmpty() && !same
                           ? QStringLiteral("The two entries differ.")
                           : QString());
}

} // namespace hd::remote
