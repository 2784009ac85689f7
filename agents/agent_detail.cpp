// The library's detail pane: one agent on disk or a new one in an editable form, a catalog entry
// or one of the user's submissions read-only, or an empty state with a hint.
#include "agents/agent_detail.h"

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

// Adds "s" to every count except 1, so 0 gives "0 stars" and 1 gives "1 star"; only words with a
// plain "s" plural fit.
QString plural(qint64 n, const QString& word) {
    return QStringLiteral("%1 %2%3").arg(n).arg(word, n == 1 ? QString() : QStringLiteral("s"));
}

// A missing key, a null or a value of another type reads as empty. The type test has to come
// before get, which throws when the value is not a string.
QString json_text(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// Reads as 0 unless the value is a number, so the text "12" counts as 0. A fractional number is
// cut toward zero: 12.9 gives 12.
qint64 json_count(const Json& object, const char* key) {
    if (!object.is_object()) return 0;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<long long>();
}

// Items that are not strings are dropped and the others keep their order; a value that is not an
// array gives an empty list.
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

// Builds every widget once; the show_ methods afterwards only fill, hide or lock them. The signals
// are connected after the combo boxes get their items, so that filling reports no edit, and the
// pane starts in the empty state.
AgentDetail::AgentDetail(const QString& accent, QWidget* parent) : QWidget(parent), accent_(accent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("agentHeading"));
    heading_->setWordWrap(true);
    // Names, paths and server text end up in this label. Plain text keeps a QLabel from guessing
    // that such a string is markup and rendering it.
    heading_->setTextFormat(Qt::PlainText);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(heading_);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("agentNotice"));
    notice_->setWordWrap(true);
    notice_->setTextFormat(Qt::PlainText);
    notice_->hide();
    column->addWidget(notice_);

    // Adds a caption and its control to the column and records both in field_parts_, so that
    // set_fields_visible hides them together. The order of the calls is the order on screen.
    auto field = [&](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("field_label"));
        column->addWidget(label);
        column->addWidget(control);
        field_parts_ << label << control;
    };
    name_edit_ = new QLineEdit(this);
    name_edit_->setObjectName(QStringLiteral("agentName"));
    name_edit_->setPlaceholderText(QStringLiteral("lower-case-with-dashes"));
    field(QStringLiteral("Name"), name_edit_);
    summary_edit_ = new QPlainTextEdit(this);
    summary_edit_->setObjectName(QStringLiteral("agentSummary"));
    summary_edit_->setFixedHeight(96);
    summary_edit_->setPlaceholderText(QStringLiteral("What this agent does for you, in plain words — what it "
                                                     "is good for, when to reach for it, and anything "
                                                     "it will not do. Several lines are fine."));
    field(QStringLiteral("What it does"), summary_edit_);
    description_edit_ = new QLineEdit(this);
    description_edit_->setObjectName(QStringLiteral("agentDescription"));
    description_edit_->setPlaceholderText(
        QStringLiteral("When should Claude use this agent? This is what it reads to decide."));
    field(QStringLiteral("When Claude should use it"), description_edit_);
    tools_edit_ = new QLineEdit(this);
    tools_edit_->setObjectName(QStringLiteral("agentTools"));
    tools_edit_->setPlaceholderText(QStringLiteral("Read, Edit, Bash — empty means all"));
    field(QStringLiteral("Tools"), tools_edit_);

    // "Model" and "Lives in" share a row, half the width each.
    auto* pair = new QWidget(this);
    auto* pair_row = new QHBoxLayout(pair);
    pair_row->setContentsMargins(0, 0, 0, 0);
    // Equal stretch gives both boxes the same share of the row. These captions and controls are
    // not recorded in field_parts_, because their common parent is.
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
    model_box_ = new QComboBox(pair);
    model_box_->setObjectName(QStringLiteral("agentModel"));
    // Editable, so a model outside MODELS can be typed, and setEditText can show whatever an agent
    // or entry names without adding it to the list.
    model_box_->setEditable(true);
    model_box_->addItems(MODELS);
    half(QStringLiteral("Model"), model_box_);
    scope_box_ = new QComboBox(pair);
    scope_box_->setObjectName(QStringLiteral("agentScope"));
    // The visible label is for the user; the item data carries the scope key that scope() returns
    // and show_agent looks up.
    scope_box_->addItem(scope_label(QString::fromLatin1(PROJECT)), QString::fromLatin1(PROJECT));
    scope_box_->addItem(scope_label(QString::fromLatin1(USER)), QString::fromLatin1(USER));
    scope_box_->setToolTip(
        QStringLiteral("Where this agent lives. This project means .claude/agents, checked "
                       "in with the repo; all my projects "
                       "means ~/.claude/agents."));
    half(QStringLiteral("Lives in"), scope_box_);
    column->addWidget(pair);
    // Hiding the row's container hides both halves with it.
    field_parts_ << pair;

    prompt_edit_ = new QPlainTextEdit(this);
    prompt_edit_->setObjectName(QStringLiteral("agentPrompt"));
    prompt_edit_->setPlaceholderText(
        QStringLiteral("The agent's instructions — what it does, how it works, what it must not do."));
    field(QStringLiteral("Instructions"), prompt_edit_);
    // The prompt takes the spare height. The stretch added next has factor 0, so it gives way for
    // as long as the prompt is visible.
    column->setStretchFactor(prompt_edit_, 1);

    // Takes the height while the fields are hidden, so the empty state's text stays at the top.
    column->addStretch(0);
    auto* actions = new QHBoxLayout();
    busy_label_ = new QLabel(this);
    busy_label_->setObjectName(QStringLiteral("agentBusy"));
    busy_label_->setTextFormat(Qt::PlainText);
    // The stretch on the busy text pushes the buttons to the right edge, even while the text is
    // empty.
    actions->addWidget(busy_label_, 1);
    auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, this);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(22);
        // Inside a dialog a push button is an auto-default by default, and pressing Enter in one
        // of the line edits could then click it.
        b->setAutoDefault(false);
        if (!tip.isEmpty()) b->setToolTip(tip);
        actions->addWidget(b);
        return b;
    };
    export_button_ = button(QStringLiteral("Export…"), {});
    export_button_->setObjectName(QStringLiteral("agentExport"));
    publish_button_ = button(
        QStringLiteral("Publish…"),
        QStringLiteral(
            "Offer this agent to everyone else. It is read by a person before anyone can install it."));
    publish_button_->setObjectName(QStringLiteral("agentPublish"));
    withdraw_button_ =
        button(QStringLiteral("Withdraw"), QStringLiteral("Take this agent back out of the library"));
    withdraw_button_->setObjectName(QStringLiteral("agentWithdraw"));
    delete_button_ = button(QStringLiteral("Delete"), {});
    delete_button_->setObjectName(QStringLiteral("agentDelete"));
    add_button_ = button(QStringLiteral("Download and add"), {});
    add_button_->setObjectName(QStringLiteral("agentAdd"));
    save_button_ = button(QStringLiteral("Save"), {});
    save_button_->setObjectName(QStringLiteral("agentSave"));
    column->addLayout(actions);

    connect(export_button_, &QPushButton::clicked, this, &AgentDetail::exportRequested);
    connect(publish_button_, &QPushButton::clicked, this, &AgentDetail::publishRequested);
    connect(withdraw_button_, &QPushButton::clicked, this, &AgentDetail::withdrawRequested);
    connect(delete_button_, &QPushButton::clicked, this, &AgentDetail::deleteRequested);
    // The scope is read at the moment of the click, so the choice made in the "Lives in" box while
    // an entry is shown decides where the install goes.
    connect(add_button_, &QPushButton::clicked, this, [this] { emit installRequested(scope()); });
    connect(save_button_, &QPushButton::clicked, this, [this] { commit(); });

    // textEdited fires for typing only, not for setText, so filling these fields from code stays
    // silent without further help.
    for (QLineEdit* e : {name_edit_, description_edit_, tools_edit_})
        connect(e, &QLineEdit::textEdited, this, &AgentDetail::report_edit);
    // textChanged also fires for setPlainText, as editTextChanged below does for setEditText. This
    // is why the show_ methods raise quiet_ while they fill the form.
    for (QPlainTextEdit* e : {summary_edit_, prompt_edit_})
        connect(e, &QPlainTextEdit::textChanged, this, &AgentDetail::report_edit);
    connect(model_box_, &QComboBox::editTextChanged, this, &AgentDetail::report_edit);

    restyle(accent);
    show_nothing(false);
}

// Passes an edit on only when the user made it in an editable agent: quiet_ masks changes made by
// the show_ methods, and editable_ is false for entries, submissions and the empty state.
void AgentDetail::report_edit() {
    if (!quiet_ && editable_) emit dirtied();
}

QString AgentDetail::edited_name() const {
    return name_edit_->text();
}

// Falls back to the project scope when the box has no current item or the item has no data, so
// callers never get an empty scope.
QString AgentDetail::scope() const {
    const QString s = scope_box_->currentData().toString();
    return s.isEmpty() ? QString::fromLatin1(PROJECT) : s;
}

// The text stays until the next call, or until show_agent or show_submission clears it;
// show_nothing and show_entry leave it standing.
void AgentDetail::set_busy(const QString& text) {
    busy_label_->setText(text);
}

// The label itself holds the state; an empty string means no busy text is set.
QString AgentDetail::busy() const {
    return busy_label_->text();
}

// Covers the captions and form controls only. The heading, the notice and the buttons are switched
// separately.
void AgentDetail::set_fields_visible(bool on) {
    for (QWidget* w : field_parts_)
        w->setVisible(on);
}

// Read-only text can still be selected and copied. A combo box has no such mode and is disabled
// instead. The scope box is left out because each view sets it for itself: an entry is read-only,
// yet its target scope can be chosen.
void AgentDetail::set_writable(bool on) {
    for (QLineEdit* e : {name_edit_, description_edit_, tools_edit_})
        e->setReadOnly(!on);
    for (QPlainTextEdit* e : {summary_edit_, prompt_edit_})
        e->setReadOnly(!on);
    model_box_->setEnabled(on);
}

// One line per note. An empty list hides the label, so it takes no room in the column.
void AgentDetail::set_notes(const QStringList& notes) {
    QStringList lines;
    for (const QString& n : notes)
        lines << QStringLiteral("⚠  ") + n;
    notice_->setText(lines.join(QLatin1Char('\n')));
    notice_->setVisible(!notes.isEmpty());
}

// Takes the complete set: any button not named is hidden. Passing only add_button_ hides the other
// five, and an empty list hides all six.
void AgentDetail::show_buttons(std::initializer_list<QPushButton*> shown) {
    for (QPushButton* b :
         {export_button_, publish_button_, withdraw_button_, delete_button_, add_button_, save_button_})
        b->setVisible(std::find(shown.begin(), shown.end(), b) != shown.end());
}

// Drops both the agent and the entry, so a later commit() returns false. `has_any` picks between
// the hint to choose an agent and the one for a project without agents.
void AgentDetail::show_nothing(bool has_any) {
    quiet_ = true;
    agent_.reset();
    entry_.reset();
    editable_ = false;
    is_new_ = false;
    heading_->setText(
        has_any ? QStringLiteral("Click an agent on the left to put a task for it on the flow — it opens "
                                 "here at the same time, ready to edit. Or add one from More agents.")
                : QStringLiteral("This project has no agents yet.\n\nAdd one from More agents on the "
                                 "left, import a file you were given, or write your own with New."));
    set_fields_visible(false);
    set_notes({});
    show_buttons({});
    quiet_ = false;
}

// `shadowed` is the scope whose copy runs instead, or empty. The whole agent is kept in agent_,
// because the form has no fields for its path or its extra keys; commit() overwrites just the
// edited members, and the rest travels on to the save.
void AgentDetail::show_agent(const Agent& agent, const QString& shadowed, bool is_new) {
    quiet_ = true;
    agent_ = agent;
    entry_.reset();
    editable_ = true;
    is_new_ = is_new;
    set_fields_visible(true);
    set_writable(true);
    name_edit_->setText(agent.name);
    summary_edit_->setPlainText(agent.summary);
    description_edit_->setText(agent.description);
    tools_edit_->setText(agent.tools.join(QStringLiteral(", ")));
    // An empty model is shown as "inherit", and commit() turns that word back into an empty one,
    // so opening and saving leaves the value as it was.
    model_box_->setEditText(agent.model.isEmpty() ? QStringLiteral("inherit") : agent.model);
    // findData gives -1 for a scope the box does not hold; index 0, the project, is shown then.
    const int at = scope_box_->findData(agent.scope);
    scope_box_->setCurrentIndex(at < 0 ? 0 : at);
    // The scope can be chosen for a new agent only. An existing one is saved under its own scope,
    // whatever the box shows.
    scope_box_->setEnabled(is_new);
    prompt_edit_->setPlainText(agent.prompt);
    QStringList notes;
    if (is_new) {
        heading_->setText(QStringLiteral("A new agent for this project."));
        show_buttons({save_button_});
        save_button_->setText(QStringLiteral("Create"));
    } else {
        QString head = agent.name + QStringLiteral(" — ") + scope_label(agent.scope);
        if (!agent.path.isEmpty()) head += QLatin1Char('\n') + agent.path;
        heading_->setText(head);
        show_buttons({export_button_, publish_button_, delete_button_, save_button_});
        save_button_->setText(QStringLiteral("Save"));
        if (!shadowed.isEmpty())
            notes << QStringLiteral(
                         "A copy of `%1` in %2 takes priority over this one, so edits here will not be "
                         "what runs.")
                         .arg(agent.name, scope_label(shadowed).toLower());
    }
    // These notes inform and do not block: commit() refuses on fatal_problem() alone. The note
    // about a copy that takes priority, if there is one, stays first.
    notes << risky_keys(agent, false) << agent.warnings();
    set_notes(notes);
    busy_label_->clear();
    quiet_ = false;
}

// With agent_ cleared and editable_ false, commit() does nothing here; the one action offered is
// the install, which uses the scope box.
void AgentDetail::show_entry(const Entry& entry) {
    quiet_ = true;
    agent_.reset();
    entry_ = entry;
    editable_ = false;
    is_new_ = false;
    set_fields_visible(true);
    set_writable(false);
    name_edit_->setText(entry.name);
    summary_edit_->setPlainText(entry.summary);
    description_edit_->setText(entry.description);
    tools_edit_->setText(entry.tools.join(QStringLiteral(", ")));
    model_box_->setEditText(entry.model.isEmpty() ? QStringLiteral("inherit") : entry.model);
    scope_box_->setEnabled(true);
    prompt_edit_->setPlainText(QStringLiteral("The agent's instructions are downloaded with it."));
    QString head = entry.name + QStringLiteral(" — on the server");
    if (!entry.version.isEmpty()) head += QStringLiteral(" · version ") + entry.version;
    // A community entry without an author gets no origin in the heading; the other wording is kept
    // for entries that are not from the community.
    if (entry.community && !entry.author.isEmpty())
        head += QStringLiteral(" · by ") + entry.author;
    else if (!entry.community)
        head += QStringLiteral(" · ships with harrowdeck");
    if (entry.stars > 0) head += QStringLiteral(" · ") + plural(entry.stars, QStringLiteral("star"));
    heading_->setText(head);
    QStringList notes;
    if (entry.community)
        notes << QStringLiteral(
            "Published by someone else and reviewed before it was listed. It runs on your machine "
            "with the tools above — read it after adding it.");
    // The outdated test comes first, so an entry with a newer version on the server gets the
    // version note and not the one about replacing a copy. The button's text below follows the
    // same test.
    if (entry.outdated())
        notes << QStringLiteral("You have version %1 installed; the server has %2.")
                     .arg(entry.installed_version, entry.version);
    else if (entry.installed)
        notes << QStringLiteral("Already installed in this project. Adding it again replaces your copy.");
    set_notes(notes);
    add_button_->setText(entry.outdated() ? QStringLiteral("Update") : QStringLiteral("Download and add"));
    show_buttons({add_button_});
    quiet_ = false;
}

// The fields are read straight from the JSON through the helpers above, so a missing or mistyped
// one shows as empty, or as 0 for a count.
void AgentDetail::show_submission(const Json& sub) {
    quiet_ = true;
    agent_.reset();
    entry_.reset();
    editable_ = false;
    is_new_ = false;
    set_fields_visible(true);
    set_writable(false);
    name_edit_->setText(json_text(sub, "name"));
    summary_edit_->setPlainText(json_text(sub, "summary"));
    description_edit_->setText(json_text(sub, "description"));
    tools_edit_->setText(json_list(sub, "tools").join(QStringLiteral(", ")));
    const QString model = json_text(sub, "model");
    model_box_->setEditText(model.isEmpty() ? QStringLiteral("inherit") : model);
    scope_box_->setEnabled(false);
    // The instructions field carries the report on the submission here, not a prompt.
    prompt_edit_->setPlainText(submission_report(sub));
    QString status = json_text(sub, "status");
    // A submission without a status is treated as pending, in the heading as well as in the note
    // below.
    if (status.isEmpty()) status = QStringLiteral("pending");
    QString head = json_text(sub, "name") + QStringLiteral(" — ") + status_word(status);
    // Counts appear for published submissions only. With 1 star and no downloads the heading ends
    // in "· 1 star · 0 installs".
    if (status == QLatin1String("published"))
        head += QStringLiteral(" · ") + plural(json_count(sub, "stars"), QStringLiteral("star")) +
                QStringLiteral(" · ") + plural(json_count(sub, "downloads"), QStringLiteral("install"));
    heading_->setText(head);
    QStringList notes;
    if (status == QLatin1String("pending"))
        notes << QStringLiteral("Nobody can install this until a person has read it.");
    // Shown whenever a reason is present, whatever the status.
    const QString reason = json_text(sub, "reason");
    if (!reason.isEmpty()) notes << QStringLiteral("The reviewer said: ") + reason;
    set_notes(notes);
    show_buttons({withdraw_button_});
    busy_label_->clear();
    quiet_ = false;
}

// Copies the form into agent_, checks it and emits saveRequested. True means that the request went
// out, not that a file was written. On a refusal agent_ already holds the typed values, and the
// form stays as it is for correction.
bool AgentDetail::commit() {
    if (!editable_ || !agent_) return false;
    Agent& a = *agent_;
    a.name = name_edit_->text().trimmed();
    a.summary = summary_edit_->toPlainText().trimmed();
    a.description = description_edit_->text().trimmed();
    a.tools.clear();
    // Blank pieces are skipped: "Read, , Bash" gives Read and Bash. An empty field leaves the list
    // empty, which stands for every tool.
    for (const QString& piece : tools_edit_->text().split(QLatin1Char(','))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) a.tools << t;
    }
    // Lower-cased before the comparison, so "Inherit" also becomes the empty model, and "Opus" is
    // stored as "opus".
    const QString model = model_box_->currentText().trimmed().toLower();
    a.model = model == QLatin1String("inherit") ? QString() : model;
    // Unlike the other text fields the prompt is not trimmed, so its leading and trailing blank
    // lines survive.
    a.prompt = prompt_edit_->toPlainText();
    const QString problem = a.fatal_problem();
    if (!problem.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("That won't work yet"), problem, QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        // A runner, when set, gets the box in place of the blocking exec(). The box lives on this
        // stack frame, so the runner must not keep the pointer after it returns.
        runner ? runner(&box) : box.exec();
        return false;
    }
    emit saveRequested(a, is_new_ ? scope() : a.scope);
    return true;
}

// An empty accent keeps the current one, so the same call can also refresh the styles after a
// change of palette.
void AgentDetail::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    // The prompt takes the terminal's colors; where the terminal theme has no value, the palette's
    // own color stands in.
    const QString term_bg = TERMINAL_THEME.value(QStringLiteral("background")).isEmpty()
                                ? c.SURFACE_TERM
                                : TERMINAL_THEME.value(QStringLiteral("background"));
    const QString term_fg = TERMINAL_THEME.value(QStringLiteral("foreground")).isEmpty()
                                ? c.TEXT
                                : TERMINAL_THEME.value(QStringLiteral("foreground"));
    heading_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c.TEXT_DIM));
    notice_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(warning_yellow()));
    busy_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    // %1, %2 and %4 occur more than once, and arg() fills each occurrence. The last rule reaches
    // the captions through their object name, field_label.
    const QString edits =
        QStringLiteral(
            "QLineEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; border: 1px solid %3;"
            " border-radius: 4px; font-size: 11px; selection-background-color: %4; padding: 2px 4px; }"
            "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4; }"
            "QLabel#field_label { color: %5; font-size: 10px; }")
            .arg(c.SURFACE_CHROME, c.TEXT, c.BORDER, c.SURFACE_HOVER, c.TEXT_MUTED);
    setStyleSheet(edits + library_button_style(accent_));
    // A widget's own sheet wins over its parent's, so the prompt gets the terminal colors while
    // the summary, also a QPlainTextEdit, keeps those set above.
    prompt_edit_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 4px; font-size: 11px; }")
            .arg(term_bg, term_fg, c.BORDER));
}

} // namespace hd::agents
