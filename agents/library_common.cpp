// What the agent library's window, detail pane and confirmations share: the words and marks of a
// submission's status, the review notes about an agent's keys, the buttons' look, and the frame
// and foot of the two confirmations.
#include "agents/library_common.h"

#include "base/palette.h"
#include "base/remote_settings.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace hd::agents {

namespace {
// Background and text follow the terminal theme, each falling back on its own to the palette when
// the theme has no such entry. The border comes from the palette in both cases.
QString term_colours() {
    const Colors& c = colors();
    const QString bg = TERMINAL_THEME.value(QStringLiteral("background"));
    const QString fg = TERMINAL_THEME.value(QStringLiteral("foreground"));
    return QStringLiteral(
               "QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " font-size: 10px; }")
        .arg(bg.isEmpty() ? c.SURFACE_TERM : bg, fg.isEmpty() ? c.TEXT : fg, c.BORDER);
}

// Needs its own style sheet, because the one confirmation_column sets on the dialog covers only
// the dialog and its push buttons.
QPlainTextEdit* file_box(const QString& text, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setPlainText(text);
    view->setStyleSheet(term_colours());
    return view;
}

// A non-object, a missing key and a value of another type all come back as an empty string, so
// callers need just one check for "not given".
QString json_string_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Folds spelling variants together: "permissionMode", "permission-mode" and "permission_mode" all
// become "permissionmode".
QString key_folded(const QString& key) {
    QString k = key.toLower();
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char('_'));
    return k;
}

} // namespace

QString warning_yellow() {
    const QString y = TERMINAL_THEME.value(QStringLiteral("yellow"));
    return y.isEmpty() ? QStringLiteral("#facc15") : y;
}

// The content height of 20 px plus a 1 px border above and below makes 22, the fixed height set in
// library_small_button. Change the two together.
QString library_button_style(const QString& accent) {
    const Colors& c = colors();
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: 4px; padding: 0 10px; min-height: 20px; max-height: 20px; }"
                          "QPushButton:hover { background: %3; color: %4; border-color: %5; }"
                          "QPushButton:disabled { color: %6; }")
        .arg(c.TEXT_DIM, c.BORDER, c.SURFACE_HOVER, c.TEXT, accent, c.TEXT_MUTED);
}

QPushButton* library_small_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(22);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could then
    // press one. Turning it off keeps a stray Enter from accepting a confirmation.
    b->setAutoDefault(false);
    return b;
}

// The frame both confirmations share: title, size, colours and a column whose first line is
// `intro` (rich text). Returns the column.
QVBoxLayout* confirmation_column(QDialog* dialog, const QString& title, QSize size, const QString& accent,
                                 const QString& intro) {
    const Colors& c = colors();
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->resize(size);
    // A style sheet on the dialog also reaches its children, so the buttons file_and_buttons adds
    // later get this look without being styled one by one.
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.SURFACE_TERM) +
                          library_button_style(accent));
    // Constructing the layout with the dialog installs it there. The caller may add its own
    // widgets to the returned column before passing it on to file_and_buttons, which appends the
    // foot.
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QLabel(dialog);
    // The intro is read as HTML, so a caller that puts plain text such as a name into it has to
    // escape that text first.
    top->setTextFormat(Qt::RichText);
    top->setWordWrap(true);
    top->setText(intro);
    top->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c.TEXT_DIM));
    column->addWidget(top);
    return column;
}

// The foot both confirmations share: `caption` over the agent's file as it stands, then Cancel
// and the button that accepts, which is returned.
QPushButton* file_and_buttons(QDialog* dialog, QVBoxLayout* column, const QString& caption,
                              const Agent& agent, const QString& accept_text, QPlainTextEdit** file_view) {
    // Besides returning the accept button, this hands the file box back through `file_view`, which
    // is written without a check and so must not be null. The widgets are children of the dialog
    // and are deleted with it.
    auto* sent = new QLabel(caption, dialog);
    sent->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(colors().TEXT_MUTED));
    column->addWidget(sent);
    *file_view = file_box(agent.render(), dialog);
    // The stretch of 1 lets the file box take the height left over when the dialog grows.
    column->addWidget(*file_view, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel = library_small_button(QStringLiteral("Cancel"), dialog);
    QPushButton* accept = library_small_button(accept_text, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    // The two buttons end the dialog with the standard Rejected and Accepted results, so the
    // caller can go by the dialog's result alone.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    return accept;
}

// An empty status counts as pending. An unknown one is returned as it is, so a new status still
// shows something readable, whereas status_mark gives no mark for it.
QString status_word(const QString& status) {
    if (status.isEmpty() || status == QLatin1String("pending"))
        return QStringLiteral("waiting to be reviewed");
    if (status == QLatin1String("published")) return QStringLiteral("published");
    if (status == QLatin1String("rejected")) return QStringLiteral("not published");
    if (status == QLatin1String("removed")) return QStringLiteral("taken down");
    return status;
}

// Rejected and removed share a mark, so only the words from status_word tell them apart.
QString status_mark(const QString& status) {
    if (status.isEmpty() || status == QLatin1String("pending")) return QStringLiteral("◷");
    if (status == QLatin1String("published")) return QStringLiteral("✓");
    if (status == QLatin1String("rejected") || status == QLatin1String("removed")) return QStringLiteral("✕");
    return {};
}

// Builds the report from top to bottom: status and what it means, the reviewer's reason if there
// is one, then the result of the scan. Fields are read through json_string_of, so a missing one
// drops its part or gets a default. A submission that isn't an object reads as pending with
// "nothing flagged".
QString submission_report(const Json& sub) {
    QString status = json_string_of(sub, "status");
    // Filled in before the comparisons below, so that a missing status also gets the sentence
    // about the queue. An unknown status matches none of them and shows just its status line.
    if (status.isEmpty()) status = QStringLiteral("pending");
    QStringList lines;
    lines << QStringLiteral("Status: ") + status_word(status);
    if (status == QLatin1String("pending"))
        lines << QStringLiteral(
            "Every agent is read by a person before anyone else can install it. Yours is in that "
            "queue.");
    else if (status == QLatin1String("published"))
        lines << QStringLiteral(
                     "Anyone signed in can install this from the library, and it is listed on %1/agents.")
                     .arg(QUrl(remote::site_url()).host());
    else if (status == QLatin1String("rejected"))
        lines << QStringLiteral(
            "It was not published. Fix what the reviewer raised and publish again — a new version "
            "goes back into the queue.");
    else if (status == QLatin1String("removed"))
        lines << QStringLiteral("An operator took this down. It is no longer installable.");
    const QString reason = json_string_of(sub, "reason");
    if (!reason.isEmpty()) lines << QString() << QStringLiteral("Reviewer: ") + reason;
    // U+2500 is the same line character the heading starts with, so the 40 repeats carry it on as
    // a rule across the text.
    lines << QString() << QStringLiteral("── Automatic scan ") + QString(40, QChar(0x2500)) << QString();
    const QString summary_line = json_string_of(sub, "summary_line");
    lines << (summary_line.isEmpty() ? QStringLiteral("nothing flagged") : summary_line);
    const auto findings = sub.is_object() ? sub.find("findings") : sub.end();
    // When the findings are missing, not an array or empty, the scan part ends with its summary
    // line and the explanation is left out too.
    if (sub.is_object() && findings != sub.end() && findings->is_array() && !findings->empty()) {
        lines << QString()
              << QStringLiteral(
                     "These are things a reviewer is asked to look at, not verdicts. An agent that greps "
                     "for dangerous commands trips several of them by doing its job.")
              << QString();
        for (const Json& f : *findings) {
            QString level = json_string_of(f, "level");
            if (level.isEmpty()) level = QStringLiteral("?");
            // A finding with level "warn" and message "uses curl" reads "  [warn] uses curl", with
            // any evidence on the next line, indented by eight spaces. Both values go into one
            // arg() call, so a "%1" inside the level is not taken for a placeholder.
            lines << QStringLiteral("  [%1] %2").arg(level, json_string_of(f, "message"));
            const QString evidence = json_string_of(f, "evidence");
            if (!evidence.isEmpty()) lines << QString(8, QLatin1Char(' ')) + evidence;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Gives one sentence for each matching key in the agent's extra frontmatter, in the order they are
// stored there, then at most one about its tools. An empty list means nothing here matched.
QStringList risky_keys(const Agent& agent, bool with_tools) {
    // Frontmatter keys through which an agent file can widen its own permissions or make Claude
    // Code run something beside the agent's own tool calls.
    static const QStringList PERMISSION_KEYS = {QStringLiteral("permissionmode"),
                                                QStringLiteral("permissions"), QStringLiteral("allowedtools"),
                                                QStringLiteral("dangerouslyskippermissions")};
    // Entries in both lists must be in the form key_folded gives, lower case without dashes or
    // underscores; "mcpServers" written here would never match.
    static const QStringList COMMAND_KEYS = {QStringLiteral("hooks"),    QStringLiteral("command"),
                                             QStringLiteral("commands"), QStringLiteral("mcpservers"),
                                             QStringLiteral("mcp"),      QStringLiteral("statusline"),
                                             QStringLiteral("env"),      QStringLiteral("apikeyhelper")};
    QStringList out;
    for (const auto& [key, value] : agent.extra) {
        // The folded key is used only for the lookup; the sentence quotes the key as the file
        // spells it.
        const QString k = key_folded(key);
        // The value is shown with its whitespace collapsed and cut to 80 characters, so a long or
        // multi-line value can't stretch the note.
        if (PERMISSION_KEYS.contains(k))
            out << QStringLiteral("`%1: %2` changes what this agent may do without asking you.")
                       .arg(key, value.simplified().left(80));
        else if (COMMAND_KEYS.contains(k))
            out << QStringLiteral("`%1` can make Claude Code run commands or start programs on your machine.")
                       .arg(key);
    }
    if (!with_tools) return out;
    // An empty tool list is the widest case, not the narrowest, so it has its own sentence ahead
    // of the check for Bash.
    if (agent.tools.isEmpty())
        out << QStringLiteral(
            "It declares no tools, so it may use every tool the session has, running commands "
            "included.");
    else if (agent.tools.contains(QStringLiteral("Bash")))
        out << QStringLiteral("It may use Bash, so it can run commands on your machine.");
    return out;
}

} // namespace hd::agents
