// The library's detail pane: one agent on disk or a new one in an editable form, a catalog entry
// or one of the user's submissions read-only, or an empty state with a hint.
#include "agents/agent_library.h"

#include "base/palette.h"

#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd::agents {

namespace {

// Looked up on each call rather than kept, with a fixed amber when the terminal theme names no
// yellow, so the notice always gets a usable colour.
QString yellow() {
    const QString y = TERMINAL_THEME.value(QStringLiteral("yellow"));
    return y.isEmpty() ? QStringLiteral("#facc15") : y;
}

// Puts an "s" after the word for every count but one: 0 gives "0 stars", 1 gives "1 star", 3 gives
// "3 stars". Words with another plural form do not fit here.
QString plural(qint64 n, const QString& word) {
    return QStringLiteral("%1 %2%3").arg(n).arg(word, n == 1 ? QString() : QStringLiteral("s"));
}

// Submissions arrive as loose JSON, so the type is checked before the value is taken. A missing
// key, a null or a number all read as an empty string, and callers treat that as "not given".
QString json_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Counts may come as whole numbers or as floats; a float is cut toward zero, so 12.9 reads as 12.
// Anything that is not a number counts as 0.
qint64 json_count(const Json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<long long>();
}

// Keeps the strings of the array in order and skips items of other types, so ["Read", 5, "Bash"]
// gives Read and Bash. A missing key or a non-array gives an empty list.
QStringList json_list(const Json& object, const char* key) {
    QStringList out;
    if (!object.is_object()) return out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const Json& item : *it)
        if (item.is_string()) out << QString::fromStdString(item.get<std::string>());
    return out;
}

} // namespace

// The six values fill %1 to %6 in order, so a new placeholder needs its value at the matching
// place. The accent shows only as the border under the mouse.
QString library_button_style(const QString& accent) {
    const Colors& c = colors();
    return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: 4px; padding: 0 10px; min-height: 20px; max-height: 20px; }"
                          "QPushButton:hover { background: %3; color: %4; border-color: %5; }"
                          "QPushButton:disabled { color: %6; }")
        .arg(c.TEXT_DIM, c.BORDER, c.SURFACE_HOVER, c.TEXT, accent, c.TEXT_MUTED);
}

// Builds every control once; the show_ methods then only fill, hide or lock them. Signals are
// connected after the controls are filled, and the last two calls give the pane its colours and
// its empty state, so it is presentable before anything is selected.
AgentDetail::AgentDetail(const QString& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    heading = new QLabel(this);
    heading->setWordWrap(true);
    // Headings and notices carry names, paths and text from the server, so plain text keeps markup
    // in them from being rendered.
    heading->setTextFormat(Qt::PlainText);
    heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(heading);
    notice = new QLabel(this);
    notice->setWordWrap(true);
    notice->setTextFormat(Qt::PlainText);
    notice->hide();
    column->addWidget(notice);

    // Adds a caption and its control to the column and records both in field_parts_, which is what
    // set_fields_visible walks. A control added without this stays on screen in the empty state.
    auto field = [&](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, this);
        // The name is what the QLabel#field_label rule in restyle matches; without it the caption
        // loses its small muted look.
        label->setObjectName(QStringLiteral("field_label"));
        column->addWidget(label);
        column->addWidget(control);
        field_parts_ << label << control;
    };
    name_edit = new QLineEdit(this);
    name_edit->setPlaceholderText(QStringLiteral("lower-case-with-dashes"));
    field(QStringLiteral("Name"), name_edit);
    summary_edit = new QPlainTextEdit(this);
    summary_edit->setFixedHeight(96);
    summary_edit->setPlaceholderText(QStringLiteral("What this agent does for you, in plain words — what it "
                                                    "is good for, when to reach for it, and anything "
                                                    "it will not do. Several lines are fine."));
    field(QStringLiteral("What it does"), summary_edit);
    description_edit = new QLineEdit(this);
    description_edit->setPlaceholderText(
        QStringLiteral("When should Claude use this agent? This is what it reads to decide."));
    field(QStringLiteral("When Claude should use it"), description_edit);
    tools_edit = new QLineEdit(this);
    tools_edit->setPlaceholderText(QStringLiteral("Read, Edit, Bash — empty means all"));
    field(QStringLiteral("Tools"), tools_edit);

    // "Model" and "Lives in" share a row, half the width each.
    auto* pair = new QWidget(this);
    auto* pair_row = new QHBoxLayout(pair);
    pair_row->setContentsMargins(0, 0, 0, 0);
    // Works like field for the shared row, but leaves field_parts_ alone: hiding the row widget
    // hides what is inside it, so only the row is recorded.
    auto half = [&](const QString& text, QWidget* control) {
        auto* box = new QWidget(pair);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        auto* label = new QLabel(text, box);
        label->setObjectName(QStringLiteral("field_label"));
        v->addWidget(label);
        v->addWidget(control);
        pair_row->addWidget(box, 1);
    };
    model_box = new QComboBox(pair);
    // Editable, so a model missing from MODELS can be typed, and show_agent can display whatever
    // name an agent carries.
    model_box->setEditable(true);
    model_box->addItems(MODELS);
    half(QStringLiteral("Model"), model_box);
    scope_box = new QComboBox(pair);
    // The label is for reading; the item data holds the scope itself, which scope() and the
    // findData in show_agent rely on. The project comes first, so index 0 is the fallback.
    scope_box->addItem(scope_label(QString::fromLatin1(PROJECT)), QString::fromLatin1(PROJECT));
    scope_box->addItem(scope_label(QString::fromLatin1(USER)), QString::fromLatin1(USER));
    scope_box->setToolTip(QStringLiteral("Where this agent lives. This project means .claude/agents, checked "
                                         "in with the repo; all my projects "
                                         "means ~/.claude/agents."));
    half(QStringLiteral("Lives in"), scope_box);
    column->addWidget(pair);
    field_parts_ << pair;

    prompt_edit = new QPlainTextEdit(this);
    prompt_edit->setPlaceholderText(
        QStringLiteral("The agent's instructions — what it does, how it works, what it must not do."));
    field(QStringLiteral("Instructions"), prompt_edit);
    column->setStretchFactor(prompt_edit, 1);

    // Takes the height while the fields are hidden, so the empty state's text stays at the top.
    column->addStretch(0);
    auto* actions = new QHBoxLayout();
    busy_label = new QLabel(this);
    busy_label->setTextFormat(Qt::PlainText);
    // The stretch lets the busy text take the spare width, which keeps the buttons at the right
    // edge.
    actions->addWidget(busy_label, 1);
    auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(22);
        // Inside a dialog push buttons are auto-default, so Enter in a line edit would otherwise
        // click one of them, perhaps Delete.
        b->setAutoDefault(false);
        if (!tip.isEmpty()) b->setToolTip(tip);
        actions->addWidget(b);
        return b;
    };
    export_button = button(QStringLiteral("Export…"), {});
    publish_button = button(
        QStringLiteral("Publish…"),
        QStringLiteral(
            "Offer this agent to everyone else. It is read by a person before anyone can install it."));
    withdraw_button =
        button(QStringLiteral("Withdraw"), QStringLiteral("Take this agent back out of the library"));
    delete_button = button(QStringLiteral("Delete"), {});
    add_button = button(QStringLiteral("Download and add"), {});
    save_button = button(QStringLiteral("Save"), {});
    column->addLayout(actions);

    connect(export_button, &QPushButton::clicked, this, &AgentDetail::exportRequested);
    connect(publish_button, &QPushButton::clicked, this, &AgentDetail::publishRequested);
    connect(withdraw_button, &QPushButton::clicked, this, &AgentDetail::withdrawRequested);
    connect(delete_button, &QPushButton::clicked, this, &AgentDetail::deleteRequested);
    // The scope is read at the click, so the install goes where "Lives in" points at that moment.
    connect(add_button, &QPushButton::clicked, this, [this] { emit installRequested(scope()); });
    connect(save_button, &QPushButton::clicked, this, [this] { commit(); });

    // textEdited fires only for typing, but the textChanged and editTextChanged used below also
    // fire when code sets the text. That is why the show_ methods raise quiet_ while they fill the
    // form.
    for (QLineEdit* e : {name_edit, description_edit, tools_edit})
        connect(e, &QLineEdit::textEdited, this, &AgentDetail::report_edit);
    for (QPlainTextEdit* e : {summary_edit, prompt_edit})
        connect(e, &QPlainTextEdit::textChanged, this, &AgentDetail::report_edit);
    connect(model_box, &QComboBox::editTextChanged, this, &AgentDetail::report_edit);

    restyle(accent);
    show_nothing(false);
}

// The single gate for unsaved changes: nothing is reported while a show_ method fills the fields,
// nor while the pane shows something that cannot be edited.
void AgentDetail::report_edit() {
    if (!quiet_ && editable_) emit dirtied();
}

QString AgentDetail::scope() const {
    const QString s = scope_box->currentData().toString();
    return s.isEmpty() ? QString::fromLatin1(PROJECT) : s;
}

// The text stays until it is replaced; show_agent and show_submission clear it, while show_entry
// and show_nothing leave it standing.
void AgentDetail::set_busy(const QString& text) {
    busy_label->setText(text);
}

QString AgentDetail::busy() const {
    return busy_label->text();
}

void AgentDetail::set_fields_visible(bool on) {
    for (QWidget* w : field_parts_)
        w->setVisible(on);
}

// Text fields become read-only rather than disabled, so their text can still be selected and
// copied. A combo box has no such mode and is disabled. scope_box is left out because each show_
// method that displays the fields sets it by its own rule.
void AgentDetail::set_writable(bool on) {
    for (QLineEdit* e : {name_edit, description_edit, tools_edit})
        e->setReadOnly(!on);
    for (QPlainTextEdit* e : {summary_edit, prompt_edit})
        e->setReadOnly(!on);
    model_box->setEnabled(on);
}

void AgentDetail::set_notes(const QStringList& notes) {
    QStringList lines;
    for (const QString& n : notes)
        lines << QStringLiteral("⚠  ") + n;
    notice->setText(lines.join(QLatin1Char('\n')));
    // Hidden when there are no notes, so the empty label takes no room in the column.
    notice->setVisible(!notes.isEmpty());
}

// The list is the complete set: any button not named in it is hidden, so an empty list hides all
// six. A new button must join the loop, or it stays visible in every state.
void AgentDetail::show_buttons(std::initializer_list<QPushButton*> shown) {
    for (QPushButton* b :
         {export_button, publish_button, withdraw_button, delete_button, add_button, save_button})
        b->setVisible(std::find(shown.begin(), shown.end(), b) != shown.end());
}

// The fields keep their old text while hidden; with agent_ empty and editable_ false, commit
// refuses and report_edit stays silent, so that text can go nowhere.
void AgentDetail::show_nothing(bool has_any) {
    quiet_ = true;
    agent_.reset();
    entry_.reset();
    editable_ = false;
    is_new_ = false;
    heading->setText(
        has_any ? QStringLiteral("Click an agent on the left to put a task for it on the flow — it opens "
                                 "here at the same time, ready to edit. Or add one from More agents.")
                : QStringLiteral("This project has no agents yet.\n\nAdd one from More agents on the "
                                 "left, import a file you were given, or write your own with New."));
    set_fields_visible(false);
    set_notes({});
    show_buttons({});
    quiet_ = false;
}

// Keeps its own copy of the agent, which commit later writes the form into. `shadowed` is the
// scope of a same-named copy that wins over this one, or empty when there is none.
void AgentDetail::show_agent(const Agent& agent, const QString& shadowed, bool is_new) {
    quiet_ = true;
    agent_ = agent;
    entry_.reset();
    editable_ = true;
    is_new_ = is_new;
    set_fields_visible(true);
    set_writable(true);
    name_edit->setText(agent.name);
    summary_edit->setPlainText(agent.summary);
    description_edit->setText(agent.description);
    tools_edit->setText(agent.tools.join(QStringLiteral(", ")));
    // An empty model is shown as "inherit", and commit turns that word back into an empty one, so
    // opening and saving leaves it unchanged.
    model_box->setEditText(agent.model.isEmpty() ? QStringLiteral("inherit") : agent.model);
    // findData gives -1 for a scope the box does not hold; the first item, the project, is used
    // then.
    const int at = scope_box->findData(agent.scope);
    scope_box->setCurrentIndex(at < 0 ? 0 : at);
    // Only a new agent can choose its place. An existing one is saved under the scope it already
    // has, whatever the box shows.
    scope_box->setEnabled(is_new);
    prompt_edit->setPlainText(agent.prompt);
    QStringList notes;
    if (is_new) {
        heading->setText(QStringLiteral("A new agent for this project."));
        show_buttons({save_button});
        save_button->setText(QStringLiteral("Create"));
    } else {
        QString head = agent.name + QStringLiteral(" — ") + scope_label(agent.scope);
        if (!agent.path.isEmpty()) head += QLatin1Char('\n') + agent.path;
        heading->setText(head);
        show_buttons({export_button, publish_button, delete_button, save_button});
        save_button->setText(QStringLiteral("Save"));
        if (!shadowed.isEmpty())
            notes << QStringLiteral(
                         "A copy of `%1` in %2 takes priority over this one, so edits here will not be "
                         "what runs.")
                         .arg(agent.name, scope_label(shadowed).toLower());
    }
    // Added for new agents too, after the priority note, so one opened with content already in it
    // shows its warnings before it is first saved.
    notes << risky_keys(agent, false) << agent.warnings();
    set_notes(notes);
    busy_label->clear();
    quiet_ = false;
}

// Shows a catalog entry read-only. agent_ is emptied, so commit has nothing to save and adding the
// entry is the only action left.
void AgentDetail::show_entry(const Entry& entry) {
    quiet_ = true;
    agent_.reset();
    entry_ = entry;
    editable_ = false;
    is_new_ = false;
    set_fields_visible(true);
    set_writable(false);
    name_edit->setText(entry.name);
    summary_edit->setPlainText(entry.summary);
    description_edit->setText(entry.description);
    tools_edit->setText(entry.tools.join(QStringLiteral(", ")));
    model_box->setEditText(entry.model.isEmpty() ? QStringLiteral("inherit") : entry.model);
    // Stays usable though the other fields are locked, because scope() is sent along with
    // installRequested and decides where the download goes.
    scope_box->setEnabled(true);
    prompt_edit->setPlainText(QStringLiteral("The agent's instructions are downloaded with it."));
    QString head = entry.name + QStringLiteral(" — on the server");
    if (!entry.version.isEmpty()) head += QStringLiteral(" · version ") + entry.version;
    // A community entry without an author gets neither tag. With one, a heading reads like "tidy —
    // on the server · version 1.2 · by someone · 3 stars"; with no stars the last part is dropped.
    if (entry.community && !entry.author.isEmpty())
        head += QStringLiteral(" · by ") + entry.author;
    else if (!entry.community)
        head += QStringLiteral(" · ships with harrowdeck");
    if (entry.stars > 0) head += QStringLiteral(" · ") + plural(entry.stars, QStringLiteral("star"));
    heading->setText(head);
    QStringList notes;
    if (entry.community)
        notes << QStringLiteral(
            "Published by someone else and reviewed before it was listed. It runs on your machine "
            "with the tools above — read it after adding it.");
    // Tested before `installed`, so an older copy brings up the two version numbers instead of the
    // plain "already installed" note.
    if (entry.outdated())
        notes << QStringLiteral("You have version %1 installed; the server has %2.")
                     .arg(entry.installed_version, entry.version);
    else if (entry.installed)
        notes << QStringLiteral("Already installed in this project. Adding it again replaces your copy.");
    set_notes(notes);
    // The same button serves every entry, so its text is set each time; otherwise "Update" would
    // linger on the next one.
    add_button->setText(entry.outdated() ? QStringLiteral("Update") : QStringLiteral("Download and add"));
    show_buttons({add_button});
    quiet_ = false;
}

void AgentDetail::show_submission(const Json& sub) {
    quiet_ = true;
    agent_.reset();
    entry_.reset();
    editable_ = false;
    is_new_ = false;
    set_fields_visible(true);
    set_writable(false);
    name_edit->setText(json_text(sub, "name"));
    summary_edit->setPlainText(json_text(sub, "summary"));
    description_edit->setText(json_text(sub, "description"));
    tools_edit->setText(json_list(sub, "tools").join(QStringLiteral(", ")));
    const QString model = json_text(sub, "model");
    model_box->setEditText(model.isEmpty() ? QStringLiteral("inherit") : model);
    scope_box->setEnabled(false);
    // The instructions box is borrowed for the report on the submission; it is read-only here and
    // nothing is saved from it.
    prompt_edit->setPlainText(submission_report(sub));
    QString status = json_text(sub, "status");
    // A missing status counts as pending, so the heading and the note below agree on it.
    if (status.isEmpty()) status = QStringLiteral("pending");
    QString head = json_text(sub, "name") + QStringLiteral(" — ") + status_word(status);
    // Numbers appear only once it is published, for example "2 stars · 1 install".
    if (status == QLatin1String("published"))
        head += QStringLiteral(" · ") + plural(json_count(sub, "stars"), QStringLiteral("star")) +
                QStringLiteral(" · ") + plural(json_count(sub, "downloads"), QStringLiteral("install"));
    heading->setText(head);
    QStringList notes;
    if (status == QLatin1String("pending"))
        notes << QStringLiteral("Nobody can install this until a person has read it.");
    // Shown whatever the status is, as long as a reason was given.
    const QString reason = json_text(sub, "reason");
    if (!reason.isEmpty()) notes << QStringLiteral("The reviewer said: ") + reason;
    set_notes(notes);
    show_buttons({withdraw_button});
    busy_label->clear();
    quiet_ = false;
}

// Moves the form into agent_, checks it and asks for the save. False means nothing was asked for:
// either there is no editable agent, or the check failed and the user was told why. True means the
// request went out, not that the file was written.
bool AgentDetail::commit() {
    if (!editable_ || !agent_) return false;
    // Writes over the agent that was shown rather than building a fresh one, so what the form has
    // no field for, such as the path, is carried along.
    Agent& a = *agent_;
    a.name = name_edit->text().trimmed();
    a.summary = summary_edit->toPlainText().trimmed();
    a.description = description_edit->text().trimmed();
    a.tools.clear();
    // Undoes the join in show_agent and forgives stray commas and spaces: "Read, , Bash " gives
    // Read and Bash. An empty field gives an empty list, which the placeholder describes as all
    // tools.
    for (const QString& piece : tools_edit->text().split(QLatin1Char(','))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) a.tools << t;
    }
    // Lower-cased before the comparison, so "Inherit" also counts as inherit, and " Opus " is
    // stored as "opus".
    const QString model = model_box->currentText().trimmed().toLower();
    a.model = model == QLatin1String("inherit") ? QString() : model;
    // Unlike the other fields the instructions are not trimmed, so leading and trailing blank
    // lines survive a save.
    a.prompt = prompt_edit->toPlainText();
    const QString problem = a.fatal_problem();
    if (!problem.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("That won't work yet"), problem, QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        // A runner, when set, takes the place of the blocking exec, so the box can be handled
        // without a user.
        runner ? runner(&box) : box.exec();
        return false;
    }
    // scope_box counts only for a new agent; an existing one goes back to where it came from.
    emit saveRequested(a, is_new_ ? scope() : a.scope);
    return true;
}

// Can be called again whenever colours change; an empty accent keeps the one in use. Terminal
// colours missing from the theme fall back to the general palette.
void AgentDetail::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    const QString term_bg = TERMINAL_THEME.value(QStringLiteral("background")).isEmpty()
                                ? c.SURFACE_TERM
                                : TERMINAL_THEME.value(QStringLiteral("background"));
    const QString term_fg = TERMINAL_THEME.value(QStringLiteral("foreground")).isEmpty()
                                ? c.TEXT
                                : TERMINAL_THEME.value(QStringLiteral("foreground"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c.TEXT_DIM));
    notice->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(yellow()));
    busy_label->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    const QString edits =
        QStringLiteral(
            "QLineEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 4px; font-size: 11px; selection-background-color: %4; padding: 2px 4px; }"
            "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4; }"
            "QLabel#field_label { color: %5; font-size: 10px; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED);
    // One sheet on the pane covers the fields, captions and buttons, since child widgets inherit
    // it.
    setStyleSheet(edits + library_button_style(accent_));
    // A widget's own sheet wins over its parent's, so the instructions take the terminal's colours
    // while the other fields keep the window's.
    prompt_edit->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 4px; font-size: 11px; }")
            .arg(term_bg, term_fg, c.BORDER));
}

} // namespace hd::agents
