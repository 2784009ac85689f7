#include "terminal/git_status_commands.h"

#include <QInputDialog>
#include <QLineEdit>

namespace hd {

namespace {

bool is_bare_safe(QChar c) {
    if (c.unicode() > 0x7f) return false;
    if (c.isLetterOrNumber()) return true;
    return QStringLiteral("@%+=:,./-_").contains(c);
}

} // namespace

QString shell_quote(const QString& text) {
    if (!text.isEmpty() && std::all_of(text.begin(), text.end(), is_bare_safe)) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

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
