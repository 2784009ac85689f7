// The library's two confirmations: what will be sent before publishing, and what arrived before a
// downloaded agent is written. Also the submission report and the words for a submission's status.
#include "agents/agent_library.h"

#include "base/palette.h"
#include "base/remote_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace hd::agents {

namespace {

// The theme table may have no "yellow" entry; value() then yields an empty string and the fixed
// amber stands in, so the style sheets built from this get a colour either way.
QString yellow() {
    const QString y = TERMINAL_THEME.value(QStringLiteral("yellow"));
    return y.isEmpty() ? QStringLiteral("#facc15") : y;
}

// Each theme colour falls back on its own: a theme with a background but no foreground keeps its
// background and takes the palette's TEXT for %2. The border comes from the palette in either
// case.
QString term_colours() {
    const Colors& c = colors();
    const QString bg = TERMINAL_THEME.value(QStringLiteral("background"));
    const QString fg = TERMINAL_THEME.value(QStringLiteral("foreground"));
    return QStringLiteral(
               "QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " font-size: 10px; }")
        .arg(bg.isEmpty() ? c.SURFACE_TERM : bg, fg.isEmpty() ? c.TEXT : fg, c.BORDER);
}

QPushButton* small_button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(22);
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let Enter
    // press one of them. With this off, sending or adding takes a deliberate press of the button
    // itself.
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* file_box(const QString& text, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    // Set as plain text, so HTML or Markdown in an agent's file shows as the characters it is made
    // of.
    view->setPlainText(text);
    view->setStyleSheet(term_colours());
    return view;
}

// Reads one string field without throwing: get<std::string>() would throw on another type, so the
// type is tested first. A value that is no object, an absent key and a non-string all give an
// empty string, as {"level": 3} does when asked for "level".
QString json_string_of(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Reduces the spellings of a key to one: "permissionMode", "permission-mode" and "Permission_Mode"
// all become "permissionmode", the form risky_keys() looks up in its lists.
QString key_folded(const QString& key) {
    QString k = key.toLower();
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char('_'));
    return k;
}

// The frame both confirmations share: title, size, colours and a column whose first line is
// `intro` (rich text). Returns the column.
QVBoxLayout* confirmation_column(QDialog* dialog, const QString& title, QSize size, const QString& accent,
                                 const QString& intro) {
    const Colors& c = colors();
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->resize(size);
    // Set on the dialog, so Qt cascades it to the children: the button style also reaches the
    // buttons that file_and_buttons() adds later.
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(c.SURFACE_TERM) +
                          library_button_style(accent));
    // Constructing the layout on the dialog installs it there, so the dialog owns it and callers
    // just add to the pointer they get back.
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* top = new QLabel(dialog);
    // Markup is interpreted here, so text taken from an agent has to be escaped before it becomes
    // part of `intro`; both constructors do this with toHtmlEscaped().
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
    // `file_view` is written through without a test, so it has to point at a real pointer. Both
    // dialogs pass the address of their file_view_ member and use it after this call.
    auto* sent = new QLabel(caption, dialog);
    sent->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(colors().TEXT_MUTED));
    column->addWidget(sent);
    *file_view = file_box(agent.render(), dialog);
    // The stretch of 1 gives the file box the extra height when the dialog grows.
    column->addWidget(*file_view, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton* cancel = small_button(QStringLiteral("Cancel"), dialog);
    QPushButton* accept = small_button(accept_text, dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    // The buttons do no more than end the dialog with a result code. Nothing is sent or written
    // here; that is left to whoever opened the dialog.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    return accept;
}

} // namespace

// An empty status counts as pending. A status not listed here comes back unchanged, so an
// unfamiliar one is shown raw instead of vanishing.
QString status_word(const QString& status) {
    if (status.isEmpty() || status == QLatin1String("pending"))
        return QStringLiteral("waiting to be reviewed");
    if (status == QLatin1String("published")) return QStringLiteral("published");
    if (status == QLatin1String("rejected")) return QStringLiteral("not published");
    if (status == QLatin1String("removed")) return QStringLiteral("taken down");
    return status;
}

// Reads an empty status as pending, like status_word(), but an unlisted status gives an empty
// string here instead of the status itself. Rejected and removed share one mark, so the word is
// needed to tell them apart.
QString status_mark(const QString& status) {
    if (status.isEmpty() || status == QLatin1String("pending")) return QStringLiteral("◷");
    if (status == QLatin1String("published")) return QStringLiteral("✓");
    if (status == QLatin1String("rejected") || status == QLatin1String("removed")) return QStringLiteral("✕");
    return {};
}

// Collects lines and joins them at the end, where each empty entry turns into a blank line. The
// order is status, what that status means, the reviewer's reason, then the automatic scan. Fields
// are read through json_string_of(), so a `sub` that is not an object still gives a readable
// report: pending, nothing flagged.
QString submission_report(const Json& sub) {
    QString status = json_string_of(sub, "status");
    // Normalised before the comparisons below, which test for "pending" literally; otherwise an
    // empty status would get its status line but no word about the queue.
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
    // The reason is not tied to a status: whenever one is present it is shown, after a blank line.
    const QString reason = json_string_of(sub, "reason");
    if (!reason.isEmpty()) lines << QString() << QStringLiteral("Reviewer: ") + reason;
    lines << QString() << QStringLiteral("── Automatic scan ") + QString(40, QChar(0x2500)) << QString();
    const QString summary_line = json_string_of(sub, "summary_line");
    lines << (summary_line.isEmpty() ? QStringLiteral("nothing flagged") : summary_line);
    // Findings are optional. If `sub` is no object, or the field is absent, not an array or empty,
    // the report ends after the summary line, and the note about verdicts is left out together
    // with the list.
    const auto findings = sub.is_object() ? sub.find("findings") : sub.end();
    if (sub.is_object() && findings != sub.end() && findings->is_array() && !findings->empty()) {
        lines << QString()
              << QStringLiteral(
                     "These are things a reviewer is asked to look at, not verdicts. An agent that greps "
                     "for dangerous commands trips several of them by doing its job.")
              << QString();
        // A finding with level "low", message "uses curl" and evidence "curl -s" becomes "  [low]
        // uses curl", with "curl -s" on the next line, indented by eight spaces. A finding without
        // a level shows "?" in the brackets.
        for (const Json& f : *findings) {
            QString level = json_string_of(f, "level");
            if (level.isEmpty()) level = QStringLiteral("?");
            // The two-argument arg() fills both places in one pass, so a "%2" inside the level
            // text is not itself replaced.
            lines << QStringLiteral("  [%1] %2").arg(level, json_string_of(f, "message"));
            const QString evidence = json_string_of(f, "evidence");
            if (!evidence.isEmpty()) lines << QString(8, QLatin1Char(' ')) + evidence;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Turns an agent's frontmatter into notes for the person deciding about it. Each extra key is
// folded and looked up first; then, if `with_tools` is set, the declared tools are judged. Notes
// keep the order of agent.extra, and a key in neither list adds none.
QStringList risky_keys(const Agent& agent, bool with_tools) {
    // Frontmatter keys through which an agent file can widen its own permissions or make Claude
    // Code run something beside the agent's own tool calls.
    static const QStringList PERMISSION_KEYS = {QStringLiteral("permissionmode"),
                                                QStringLiteral("permissions"), QStringLiteral("allowedtools"),
                                                QStringLiteral("dangerouslyskippermissions")};
    // Entries in both lists must be in folded form, lower case without dashes or underscores,
    // because contains() compares whole strings: "mcp-servers" written here would match no key.
    static const QStringList COMMAND_KEYS = {QStringLiteral("hooks"),    QStringLiteral("command"),
                                             QStringLiteral("commands"), QStringLiteral("mcpservers"),
                                             QStringLiteral("mcp"),      QStringLiteral("statusline"),
                                             QStringLiteral("env"),      QStringLiteral("apikeyhelper")};
    QStringList out;
    for (const auto& [key, value] : agent.extra) {
        const QString k = key_folded(key);
        // The permission note quotes the value, since what it is set to matters, with whitespace
        // collapsed and at most 80 characters, so a multi-line block stays on one line. The
        // command note names just the key.
        if (PERMISSION_KEYS.contains(k))
            out << QStringLiteral("`%1: %2` changes what this agent may do without asking you.")
                       .arg(key, value.simplified().left(80));
        else if (COMMAND_KEYS.contains(k))
            out << QStringLiteral("`%1` can make Claude Code run commands or start programs on your machine.")
                       .arg(key);
    }
    if (!with_tools) return out;
    // An empty list widens what the agent may do instead of narrowing it, so it gets a note of its
    // own rather than silence.
    if (agent.tools.isEmpty())
        out << QStringLiteral(
            "It declares no tools, so it may use every tool the session has, running commands "
            "included.");
    else if (agent.tools.contains(QStringLiteral("Bash")))
        out << QStringLiteral("It may use Bash, so it can run commands on your machine.");
    return out;
}

// --- Publish dialog --------------------------------------------------------------------------

PublishDialog::PublishDialog(const Agent& agent, const QString& accent, QWidget* parent) : QDialog(parent) {
    const Colors& c = colors();
    // The name is escaped for the rich-text intro but not for the window title, which is shown as
    // plain text.
    QVBoxLayout* column = confirmation_column(
        this, QStringLiteral("Publish %1").arg(agent.name), QSize(560, 520), accent,
        QStringLiteral(
            "<b>%1</b> will be offered to everyone using harrowdeck.<br><br>It is read by a person "
            "before anyone can install it, and it is published under your account. People who "
            "install it run these instructions on their own machines — publish only what you "
            "would be comfortable running on someone else's.")
            .arg(agent.name.toHtmlEscaped()));

    tools_label_ = new QLabel(this);
    tools_label_->setObjectName(QStringLiteral("publishTools"));
    // Tool names come from the agent's file, so the label is held to plain text and does not take
    // them for markup.
    tools_label_->setTextFormat(Qt::PlainText);
    tools_label_->setWordWrap(true);
    tools_label_->setText(QStringLiteral("Tools it declares: ") +
                          (agent.tools.isEmpty()
                               ? QStringLiteral("none declared — which means every tool the session has")
                               : agent.tools.join(QStringLiteral(", "))));
    tools_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(yellow()));
    column->addWidget(tools_label_);

    auto* icon_row = new QHBoxLayout();
    icon_label_ = new QLabel(this);
    icon_label_->setObjectName(QStringLiteral("publishIcon"));
    icon_label_->setTextFormat(Qt::PlainText);
    icon_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    icon_row->addWidget(icon_label_, 1);
    QPushButton* choose = small_button(QStringLiteral("Choose icon…"), this);
    QPushButton* none = small_button(QStringLiteral("No icon"), this);
    icon_row->addWidget(choose);
    icon_row->addWidget(none);
    column->addLayout(icon_row);
    connect(choose, &QPushButton::clicked, this, &PublishDialog::choose_icon);
    connect(none, &QPushButton::clicked, this, &PublishDialog::clear_icon);
    // Sets the starting state the same way the No icon button does. It writes to icon_label_, so
    // it has to come after the label is made.
    clear_icon();

    file_and_buttons(this, column, QStringLiteral("This is exactly what will be sent:"), agent,
                     QStringLiteral("Send for review"), &file_view_);
    // file_view_ is filled in by the call above, so naming it has to wait until now. The returned
    // accept button is not kept, as its click is already connected.
    file_view_->setObjectName(QStringLiteral("publishFile"));
}

// Picks an image through `chooser` when one is set, otherwise through Qt's file dialog. An empty
// path, as after a cancel, and an image over the limit both return before icon_path_ is touched,
// so the earlier choice and its label stay.
void PublishDialog::choose_icon() {
    const QString path =
        chooser ? chooser(QStringLiteral("Choose an icon"),
                          QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"), QDir::homePath(), false)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Choose an icon"), QDir::homePath(),
                                               QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // Judged by file size alone; the picture is not opened or decoded here.
    if (info.size() > MAX_ICON_BYTES) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("That image is too large"),
            QStringLiteral("%1 is %2 KB. An icon has to be under %3 KB — it is drawn at about 46 pixels "
                           "across.")
                .arg(info.fileName())
                .arg(info.size() / 1024)
                .arg(MAX_ICON_BYTES / 1024),
            QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        // `runner`, when set, shows the box in place of the blocking exec(). The box lives on the
        // stack, so a runner must be finished with it when it returns.
        runner ? runner(&box) : box.exec();
        return;
    }
    // Path and label change together, here and in clear_icon(), so the label keeps telling what
    // icon_path_ holds.
    icon_path_ = path;
    icon_label_->setText(QStringLiteral("Icon: ") + info.fileName());
}

void PublishDialog::clear_icon() {
    icon_path_.clear();
    icon_label_->setText(QStringLiteral("No icon — the gallery draws a letter tile."));
}

// --- Review of a download --------------------------------------------------------------------

ReviewDialog::ReviewDialog(const Agent& agent, const QString& scope_text, const QString& accent,
                           QWidget* parent)
    : QDialog(parent) {
    const Colors& c = colors();
    // Both the name, which came with the download, and the destination are escaped, as the intro
    // is rich text.
    QVBoxLayout* column = confirmation_column(
        this, QStringLiteral("Add %1?").arg(agent.name), QSize(600, 560), accent,
        QStringLiteral("<b>%1</b> arrived from the server. Read it before it goes into %2: Claude Code runs "
                       "these instructions on this machine with the tools below.")
            .arg(agent.name.toHtmlEscaped(), scope_text.toHtmlEscaped()));

    // Gathers what decides how the agent runs, one fact per line. Empty values are spelled out,
    // because an empty tool list means every tool and would look harmless if left blank.
    QStringList facts;
    facts << QStringLiteral("Tools: ") + (agent.tools.isEmpty()
                                              ? QStringLiteral("none declared — every tool the session has")
                                              : agent.tools.join(QStringLiteral(", ")));
    facts << QStringLiteral("Model: ") + (agent.model.isEmpty() ? QStringLiteral("inherit") : agent.model);
    if (!agent.extra.empty()) {
        QStringList keys;
        // Each value is put on a single line and cut to 120 characters, so a long block does not
        // push the other facts out of sight.
        for (const auto& [key, value] : agent.extra)
            keys << key + QStringLiteral(": ") + value.simplified().left(120);
        facts << QStringLiteral("Other keys: ") + keys.join(QStringLiteral("; "));
    }
    facts_label_ = new QLabel(facts.join(QLatin1Char('\n')), this);
    facts_label_->setObjectName(QStringLiteral("reviewFacts"));
    // The download's own text ends up in this label, and plain text keeps any tags in it from
    // being rendered.
    facts_label_->setTextFormat(Qt::PlainText);
    facts_label_->setWordWrap(true);
    facts_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT));
    column->addWidget(facts_label_);

    // Notes on risky keys come first, followed by the agent's own warnings().
    QStringList notes = risky_keys(agent) + agent.warnings();
    QStringList lines;
    for (const QString& n : notes)
        lines << QStringLiteral("⚠  ") + n;
    warnings_label_ = new QLabel(lines.join(QLatin1Char('\n')), this);
    warnings_label_->setObjectName(QStringLiteral("reviewWarnings"));
    warnings_label_->setTextFormat(Qt::PlainText);
    warnings_label_->setWordWrap(true);
    warnings_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(yellow()));
    // A visible empty label would still take up room in the column, so it is hidden when there is
    // nothing to warn of. The notes inform and do not block: the Add button works either way.
    warnings_label_->setVisible(!notes.isEmpty());
    column->addWidget(warnings_label_);

    add_button_ = file_and_buttons(this, column, QStringLiteral("This is exactly what will be written:"),
                                   agent, QStringLiteral("Add it"), &file_view_);
    add_button_->setObjectName(QStringLiteral("reviewAdd"));
    file_view_->setObjectName(QStringLiteral("reviewFile"));
}

} // namespace hd::agents
