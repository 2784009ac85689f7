#include "terminal/git_status_commands.h"

#include <QInputDialog>
#include <QLineEdit>

namespace hd {

QString commit_command(const QString& message) {
    const QString text = message.trimmed();
    if (text.isEmpty()) return {};
    return QStringLiteral("git commit -m ") + shell_quote(text);
}

QString resolve_git_command(const QString& command, const CommitMessagePrompt& ask) {
    if (command != QLatin1String(COMMIT_PROMPT)) return command;
    const std::optional<QString> message = ask ? ask() : std::nullopt;
    return message ? commit_command(*message) : QString();
}

QString resolve_git_command(QWidget* widget, const QString& command) {
    return resolve_git_command(command, [widget]() -> std::optional<QString> {
        // Wide enough for a whole summary line (the bare input dialog is about 200 px).
        QInputDialog dialog(widget);
        dialog.setWindowTitle(QStringLiteral("Commit"));
        dialog.setLabelText(QStringLiteral("Commit message:"));
        dialog.setOkButtonText(QStringLiteral("Commit"));
        dialog.setTextValue(QString()); // lays the dialog out; its layout then sizes it from the field
        if (auto* field = dialog.findChild<QLineEdit*>()) field->setMinimumWidth(COMMIT_DIALOG_WIDTH);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.textValue();
    });
}

} // namespace hd
