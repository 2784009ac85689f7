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
        bool accepted = false;
        const QString text =
            QInputDialog::getText(widget, QStringLiteral("Commit"), QStringLiteral("Commit message:"),
                                  QLineEdit::Normal, QString(), &accepted);
        if (!accepted) return std::nullopt;
        return text;
    });
}

} // namespace hd
