// The agents view: toolbar, canvas or front door and run log, drawn from a flow session.
#include "agents/agents_view.h"

#include "agents/agent_library.h"
#include "agents/flow_canvas.h"
#include "agents/flow_runner.h"
#include "agents/flow_session.h"
#include "agents/front_door.h"
#include "agents/prompt_edit.h"
#include "agents/run_log.h"
#include "agents/task_card.h"
#include "base/palette.h"
#include "base/scroll_edge_hints.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

namespace hd {

namespace {

const char* const UNSUPERVISED_TIP = "Agents in this flow may run any command and edit any file.";

} // namespace

// Builds top to bottom: toolbar, the unsupervised question, then a splitter with the canvas or
// front door above the run log. Signals are connected once the children exist, and restyle() and
// show_stack() come last because they reach into nearly all of them.
AgentsView::AgentsView(FlowSession& session, const QString& accent, int font_px, QWidget* parent)
    : QWidget(parent), session_(session), accent_(accent), font_px_(std::max(font_px, PROMPT_MIN_PX)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("agentsToolbar"));
    toolbar_->setAttribute(Qt::WA_StyledBackground, true);
    toolbar_->setFixedHeight(30);
    build_toolbar(toolbar_);
    column->addWidget(toolbar_);
    column->addWidget(build_unsupervised_ask());

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("agentsSplitter"));
    splitter_->setChildrenCollapsible(true);
    stack_ = new QStackedWidget(splitter_);
    stack_->setObjectName(QStringLiteral("agentsStack"));
    scroll_ = new QScrollArea(stack_);
    scroll_->setObjectName(QStringLiteral("agentsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The providers capture the session's pointer rather than the view, so the canvas can ask
    // about agents without going through this object. The session has to outlive the canvas for
    // that.
    FlowSession* s = &session_;
    AgentProviders providers{
        [s] { return s->agent_names(); }, [s](const QString& a) { return s->effective_model(a); },
        [s](const QString& a) { return s->agent_about(a); }, [s] { return s->agents_known(); }};
    // Made inside the scroll area, so it makes cards only for what it will show first.
    canvas_ = new FlowCanvas(session_.flow(), accent_, session_.project_path(), providers, font_px_,
                             scroll_->viewport());
    canvas_->setObjectName(QStringLiteral("agentsCanvas"));
    scroll_->setWidget(canvas_);
    // Cards beyond an edge are not cut off without a word: the edge says more lies that way.
    edge_hints_ = new ScrollEdgeHints(scroll_, true);
    front_ = new FrontDoor(accent_, font_px_, stack_);
    front_->setObjectName(QStringLiteral("agentsFrontDoor"));
    stack_->addWidget(scroll_);
    stack_->addWidget(front_);
    log_ = new RunLog(session_.log(), accent_, font_px_, splitter_);
    splitter_->addWidget(stack_);
    splitter_->addWidget(log_);
    // Extra height goes to the canvas side; the log keeps its own height when the window grows.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({460, 160});
    column->addWidget(splitter_, 1);

    // An edit may add the first task or remove the last one, so the page is chosen again after the
    // session has been told.
    connect(canvas_, &FlowCanvas::changed, this, [this] {
        session_.flow_edited();
        show_stack();
    });
    // Cards hand over their task's id, and the session works with ids alone, so it holds no
    // pointer to a card that a reload may replace.
    connect(canvas_, &FlowCanvas::runTask, this, [this](TaskCard* c) { session_.run_one(c->task()->id); });
    connect(canvas_, &FlowCanvas::runFrom, this, [this](TaskCard* c) { session_.run_from(c->task()->id); });
    connect(canvas_, &FlowCanvas::stopTask, this, [this](TaskCard* c) { session_.stop_task(c->task()->id); });
    connect(canvas_, &FlowCanvas::libraryRequested, this, &AgentsView::open_library);
    connect(canvas_, &FlowCanvas::taskTodo, this, &AgentsView::put_findings);
    connect(canvas_, &FlowCanvas::openRequested, this, &AgentsView::openRequested);
    connect(front_, &FrontDoor::build, this, [this](const QString& text) {
        // Waiting first: the answer may come back before the request's signal returns.
        front_->waiting(true);
        emit askRequested(build_request(text));
    });
    connect(front_, &FrontDoor::blank, this, [this] { add_task_for(QString()); });

    connect(&session_, &FlowSession::runChanged, this, &AgentsView::paint_status);
    connect(&session_, &FlowSession::statusesChanged, this, &AgentsView::show_statuses);
    connect(&session_, &FlowSession::taskLaunched, this, &AgentsView::task_launched);
    // The task may have lost its card by the time it ends, so the lookup is tested.
    connect(&session_, &FlowSession::taskEnded, this, [this](const QString& id) {
        if (TaskCard* c = canvas_->card(id)) c->set_busy(false);
    });
    connect(&session_, &FlowSession::taskAnswered, this, &AgentsView::task_answered);
    connect(&session_, &FlowSession::runRefused, this, &AgentsView::refused);
    connect(&session_, &FlowSession::flowReplaced, this, &AgentsView::flow_replaced);
    connect(&session_, &FlowSession::unsupervisedAskChanged, unsupervised_ask_, &QWidget::setVisible);
    connect(&session_, &FlowSession::agentsChanged, canvas_, &FlowCanvas::sync_agents);
    // The session keeps this callback, which captures the view; the destructor has to take it
    // back.
    session_.set_clash_question([this](const QStringList& clashes) { return keep_mine_on_clash(clashes); });

    // What the last run left: its statuses, and the findings of its answers.
    show_statuses();
    const QHash<QString, QString>& results = session_.runner()->results();
    if (!results.isEmpty()) {
        // The board's titles are read once for the whole loop. Results of tasks no longer in the
        // flow are passed over, since they have no card to show them on.
        const QSet<QString> board = board_titles(session_.project_path());
        for (auto it = results.begin(); it != results.end(); ++it)
            if (session_.flow()->task(it.key()))
                canvas_->set_result(it.key(), parse_findings(it.value(), session_.project_path()), board);
    }
    restyle();
    show_stack();
}

AgentsView::~AgentsView() {
    // The session outlives the view, and the question set in the constructor captures `this`.
    // Clearing it keeps a later clash from calling into a destroyed view.
    session_.set_clash_question({});
}

void AgentsView::build_toolbar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    // Creates a button and adds it to the row at once, so the order of the calls below is the
    // order on the bar. The stretch added between them pushes the status text and the menu button
    // to the right.
    auto button = [&](const QString& text, const QString& tip, const char* name) {
        auto* b = new QPushButton(text, bar);
        b->setObjectName(QLatin1String(name));
        b->setFixedHeight(20);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    run_button_ =
        button(QString::fromUtf8("▶ Run"), QStringLiteral("Run the flow from its first task"), "agentsRun");
    add_button_ = button(QStringLiteral("+ Task"), QStringLiteral("Add a task (or double-click the canvas)"),
                         "agentsAdd");
    agents_button_ = button(
        QStringLiteral("Agents"),
        QString::fromUtf8("The agents of this project and yours — click one to add a task for it here"),
        "agentsLibrary");
    ask_button_ =
        button(QStringLiteral("Ask Claude"),
               QStringLiteral("Describe the work and let Claude Code build the tasks"), "agentsAsk");
    row->addStretch(1);
    status_label_ = new QLabel(bar);
    status_label_->setObjectName(QStringLiteral("agentsStatus"));
    status_label_->setTextFormat(Qt::PlainText);
    row->addWidget(status_label_);
    more_button_ = button(QString::fromUtf8("⋯"), QStringLiteral("More"), "agentsMore");
    more_button_->setFixedWidth(26);
    // One button both starts and stops. It asks the runner at the moment of the click instead of
    // trusting its own caption, which paint_status() sets separately.
    connect(run_button_, &QPushButton::clicked, this, [this] {
        if (session_.runner()->running())
            session_.stop_run();
        else
            session_.run_flow();
    });
    connect(add_button_, &QPushButton::clicked, this, [this] { add_task_for(QString()); });
    connect(agents_button_, &QPushButton::clicked, this, &AgentsView::open_library);
    connect(ask_button_, &QPushButton::clicked, this, [this] { ask_claude(); });
    connect(more_button_, &QPushButton::clicked, this, &AgentsView::show_more);
}

QWidget* AgentsView::build_unsupervised_ask() {
    unsupervised_ask_ = new QWidget(this);
    unsupervised_ask_->setObjectName(QStringLiteral("unsupervisedAsk"));
    unsupervised_ask_->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(unsupervised_ask_);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* text = new QLabel(
        QString::fromUtf8("The layout file lets this flow's agents work without asking. It runs supervised "
                          "until you allow it here."),
        unsupervised_ask_);
    text->setObjectName(QStringLiteral("unsupervisedAskText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    allow_button_ = new QPushButton(QString::fromUtf8("Allow…"), unsupervised_ask_);
    allow_button_->setObjectName(QStringLiteral("unsupervisedAllow"));
    allow_button_->setCursor(Qt::PointingHandCursor);
    keep_supervised_button_ = new QPushButton(QStringLiteral("Keep supervised"), unsupervised_ask_);
    keep_supervised_button_->setObjectName(QStringLiteral("unsupervisedKeep"));
    keep_supervised_button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(allow_button_);
    row->addWidget(keep_supervised_button_);
    connect(allow_button_, &QPushButton::clicked, this, [this] { answer_unsupervised(true); });
    connect(keep_supervised_button_, &QPushButton::clicked, this, [this] { answer_unsupervised(false); });
    // This is just the starting state; later changes come from the session's
    // unsupervisedAskChanged, which the constructor connects to setVisible.
    unsupervised_ask_->setVisible(session_.asking_unsupervised());
    return unsupervised_ask_;
}

// Answers the question raised by the layout file. Allowing goes through set_unsupervised(), which
// asks for confirmation unless `confirmed` is set.
void AgentsView::answer_unsupervised(bool allow, bool confirmed) {
    if (allow) {
        set_unsupervised(true, confirmed);
        // The flow is looked at again because the confirmation may have been cancelled. In that
        // case the session gets no answer, and the question stays open instead of counting as
        // refused.
        if (session_.flow()->unsupervised) session_.answer_unsupervised(true);
        return;
    }
    session_.answer_unsupervised(false);
}

TaskCard* AgentsView::add_task_for(const QString& agent, bool focus) {
    TaskCard* card = canvas_->add_task(-1, -1, agent);
    show_card(card, focus);
    return card;
}

void AgentsView::show_card(TaskCard* card, bool focus) {
    // Cards come here straight from canvas_->add_task() and canvas_->card(), so a null is accepted
    // and does nothing.
    if (!card) return;
    // The canvas has to replace the front door before the card is scrolled to and given the
    // keyboard, or both would happen on a hidden page.
    show_stack();
    canvas_->reveal(card->task()->id);
    canvas_->select_card(card);
    if (focus) card->prompt()->setFocus();
}

// Wraps the user's words with what the answer has to fit: the flow's title, or "Agents" if it has
// none, the known agent names and the flow as it stands.
QString AgentsView::build_request(const QString& text) const {
    const FlowPtr& flow = session_.flow();
    return flow_build_request(text, flow->title.isEmpty() ? QStringLiteral("Agents") : flow->title,
                              session_.agent_names(), session_.flow_dict());
}

// With no tasks the front door is showing and has its own input, so the keyboard goes there and
// `given` is not used. Otherwise the text is `given` or, without it, what the user types in a
// dialog. Blank text sends nothing.
void AgentsView::ask_claude(const std::optional<QString>& given) {
    if (session_.flow()->tasks.empty()) {
        front_->focus_input();
        return;
    }
    QString text;
    if (given) {
        text = *given;
    } else {
        // `ok` tells a cancelled dialog from one accepted with empty text, as both return an empty
        // string.
        bool ok = false;
        text = QInputDialog::getMultiLineText(
            this, QStringLiteral("Ask Claude to build this flow"),
            QStringLiteral("What should these agents do? Claude Code writes the tasks "
                           "into .harrowdeck/workspace.json, and they appear here as "
                           "soon as it saves."),
            QString(), &ok);
        if (!ok) return;
    }
    if (text.trimmed().isEmpty()) return;
    emit askRequested(build_request(text));
}

void AgentsView::ask_answered(bool sent, const QString& note) {
    // Only a failure while the front door waits needs handling. After a successful send it goes on
    // waiting, until show_stack() finds tasks in the flow and ends it.
    if (sent || !front_->is_waiting()) return;
    front_->waiting(false);
    front_->show_note(note);
}

void AgentsView::show_stack() {
    if (session_.flow()->tasks.empty()) {
        stack_->setCurrentWidget(front_);
    } else {
        stack_->setCurrentWidget(scroll_);
        // Tasks have arrived, so the wait begun by a build request is over. Without this the front
        // door would still be waiting when the flow is next emptied.
        if (front_->is_waiting()) front_->waiting(false);
    }
}

void AgentsView::show_statuses() {
    // The canvas is handed a lookup rather than a list, so each status is read from the runner by
    // task id.
    canvas_->set_status([this](const QString& id) { return session_.runner()->status(id); });
}

void AgentsView::task_launched(const QString& id) {
    TaskCard* card = canvas_->card(id);
    if (!card) return;
    canvas_->reveal(id);
    // The findings belong to the task's previous answer, so they go before the new run gives its
    // own.
    canvas_->drop_result(id);
    // A log dragged shut opens again when a task starts (never for a line).
    const QList<int> sizes = splitter_->sizes();
    // A height of 0 means the log is collapsed. With sizes {620, 0} the result is {460, 160}; with
    // {200, 0} the upper part is held at 120 instead of falling to 40. If both are 0, the
    // splitter's own height is the starting point.
    if (sizes.size() == 2 && sizes[1] == 0) {
        const int upper = sizes[0] == 0 ? splitter_->height() : sizes[0];
        splitter_->setSizes({std::max(upper - 160, 120), 160});
    }
    card->set_busy(true);
}

// An empty id points at no card, so the keyboard goes to the front door's input. Otherwise the
// refused task is scrolled to, selected and given the keyboard, ready to be corrected.
void AgentsView::refused(const QString& id) {
    if (id.isEmpty()) {
        front_->focus_input();
        return;
    }
    canvas_->reveal(id);
    if (TaskCard* c = canvas_->card(id)) {
        canvas_->select_card(c);
        c->prompt()->setFocus();
    }
}

void AgentsView::task_answered(const QString& id, const QString& answer) {
    // The board is read again for each answer, since its items may have changed since the last
    // one.
    canvas_->set_result(id, parse_findings(answer, session_.project_path()),
                        board_titles(session_.project_path()));
}

// Writes a card's findings to the project's board, naming the task's agent and label along with
// them, and has the card say how it went.
void AgentsView::put_findings(TaskCard* card, const std::vector<Finding>& findings) {
    if (!card) return;
    const BoardResult r =
        put_on_board(session_.project_path(), findings, card->task()->agent.trimmed(), card->task()->label());
    // Stop before marking: after a failed write the findings are not on the board, so the card
    // must not show them as if they were.
    if (r.write_failed) {
        card->said(r.note());
        return;
    }
    canvas_->mark_on_board(card->task()->id, r.titles);
    card->said(r.note());
    // Listeners are told only if something was added; a press that adds nothing leaves the board
    // as it was.
    if (r.added > 0) emit todosChanged();
}

void AgentsView::paint_status() {
    const Colors& c = colors();
    if (session_.runner()->running()) {
        run_button_->setText(QString::fromUtf8("■ Stop"));
        run_button_->setToolTip(QStringLiteral("Stop the flow"));
    } else {
        run_button_->setText(QString::fromUtf8("▶ Run"));
        run_button_->setToolTip(QStringLiteral("Run the flow from its first task"));
    }
    const QString& status = session_.status_state();
    status_label_->setText(session_.status_text());
    // The tooltip keeps a reminder on the status line for as long as the flow is unsupervised, and
    // is cleared otherwise.
    status_label_->setToolTip(session_.flow()->unsupervised ? QString::fromLatin1(UNSUPERVISED_TIP)
                                                            : QString());
    // Idle takes the muted text colour instead of a status colour, so the line stands out only
    // when there is something to tell.
    status_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;")
            .arg(status == QLatin1String(IDLE) ? c.TEXT_MUTED : status_color(status)));
}

// Turning the permission on asks first unless `confirmed` says that was already done; turning it
// off takes effect at once.
void AgentsView::set_unsupervised(bool on, bool confirmed) {
    // Without a change there is nothing to ask or save, so the question does not appear a second
    // time for a flow that is already unsupervised.
    if (on == session_.flow()->unsupervised) return;
    if (on && !confirmed) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("Let agents work without asking"),
            QStringLiteral("Every task in this flow will be able to run any command and edit any file in "
                           "this project, without stopping to ask."),
            QMessageBox::Yes | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(QString::fromUtf8("A flow runs its agents one after another with nobody "
                                                 "watching, so this applies to all of them — including "
                                                 "tasks you add later. There's no terminal here to approve "
                                                 "things one at a time, which is the only reason "
                                                 "this switch exists.\n\nTurn it off when you're done."));
        // Cancel is the default, so pressing Enter without reading does not grant the permission.
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes) return;
    }
    session_.set_unsupervised(on);
}

void AgentsView::show_more() {
    // The menu is built anew each time and lives on the stack while exec() blocks, so its entries
    // show the flow and runner as they are at opening.
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    menu.addAction(QString::fromUtf8("Rename flow…"), this, [this] {
        bool ok = false;
        const QString t = QInputDialog::getText(this, QStringLiteral("Rename flow"),
                                                QStringLiteral("What does this flow of agents do?"),
                                                QLineEdit::Normal, session_.flow()->title, &ok);
        // Cancelling leaves the title alone, while an accepted empty text is passed on to the
        // session.
        if (ok) session_.rename_flow(t);
    });
    QAction* free = menu.addAction(QStringLiteral("Let agents work without asking"));
    free->setCheckable(true);
    // Checked from the flow rather than from the last click: if the confirmation is declined, the
    // next opening shows the entry unchecked again.
    free->setChecked(session_.flow()->unsupervised);
    free->setToolTip(
        QStringLiteral("There is no terminal here to approve a command one at a time, so without this an "
                       "agent can only use what this project's settings already allow. Turning it on lets "
                       "every task in this flow run any command and edit any file."));
    connect(free, &QAction::triggered, this, [this](bool on) { set_unsupervised(on); });
    menu.addSeparator();
    // addAction() returns the new entry, which is disabled while a run is going on, so the output
    // of running tasks is not cleared from here.
    menu.addAction(QStringLiteral("Clear all output"), &session_, &FlowSession::clear_all_output)
        ->setEnabled(!session_.runner()->running());
    menu.exec(more_button_->mapToGlobal(QPoint(0, more_button_->height())));
}

void AgentsView::open_library() {
    // One library window per view: a second request brings the open one to the front.
    if (library_) {
        library_->raise();
        library_->activateWindow();
        return;
    }
    // A window of its own, left open and in front while agents are added from it one by one.
    auto* library = new agents::AgentLibrary(accent_, session_.project_path(), window());
    // Closing the window also destroys it, so library_ has to read as null afterwards for the
    // tests here and in shutdown() to hold.
    library->setAttribute(Qt::WA_DeleteOnClose);
    connect(library, &agents::AgentLibrary::changed, &session_, &FlowSession::refresh_agents);
    connect(library, &agents::AgentLibrary::useRequested, this, [this](const QString& name) {
        // The agent may have been added in the library a moment ago, so the session's list is
        // refreshed before a task names it.
        session_.refresh_agents();
        // Clicking the same agent again shows the task it just added rather than another copy.
        const TaskPtr last = session_.flow()->task(library_task_);
        // The earlier task is reused only while it still names the same agent and its prompt is
        // blank. Once something is written there, or the task is gone, another click adds a new
        // one.
        if (last && last->agent == name && last->prompt.trimmed().isEmpty()) {
            show_card(canvas_->card(last->id), false);
            return;
        }
        // Focus stays off, so the library keeps the keyboard and more agents can be picked. The id
        // is remembered for the check above on the next click.
        if (TaskCard* card = add_task_for(name, false)) library_task_ = card->task()->id;
    });
    library_ = library;
    library->show();
}

// Asked by the session through the callback set in the constructor. True keeps this flow's edits
// for the listed clashes, false takes the file's; whatever did not clash is merged either way.
bool AgentsView::keep_mine_on_clash(const QStringList& clashes) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("The flow changed in two places"),
                    QStringLiteral("The layout file changed while this flow had edits that were not saved "
                                   "yet. Everything else is merged; these were changed on both sides:"),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    // join() puts the bullet between entries only, so the first one gets its own: two clashes "a"
    // and "b" show as "• a" and "• b" on separate lines.
    box.setInformativeText(QString::fromUtf8("• ") + clashes.join(QString::fromUtf8("\n• ")));
    QPushButton* mine = box.addButton(QStringLiteral("Keep mine"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Take the file's"), QMessageBox::RejectRole);
    box.setDefaultButton(mine);
    box.exec();
    // Escape or closing the box counts as the button with the reject role, so leaving without a
    // choice takes the file's version.
    return box.clickedButton() == mine;
}

void AgentsView::flow_replaced() {
    // The card being typed in keeps the keyboard and the cursor.
    QString typing_in;
    int cursor_at = 0;
    // Noted before load(), which may replace the cards. The focus can sit on the prompt itself or
    // on a widget inside it, so both are checked. The task's id is kept instead of the card, whose
    // pointer may not survive.
    if (QWidget* focus = QApplication::focusWidget())
        for (TaskCard* c : canvas_->card_list())
            if (c->prompt() == focus || c->prompt()->isAncestorOf(focus)) {
                typing_in = c->task()->id;
                cursor_at = c->prompt()->textCursor().position();
            }
    // The canvas stays where the user had scrolled it.
    const int scrolled_x = scroll_->horizontalScrollBar()->value();
    const int scrolled_y = scroll_->verticalScrollBar()->value();
    canvas_->load(session_.flow());
    // The statuses live in the runner and not in the flow, so they are put on the loaded cards
    // again.
    show_statuses();
    // The task typed in may not exist in the new flow; the keyboard is then left where it is.
    if (TaskCard* c = typing_in.isEmpty() ? nullptr : canvas_->card(typing_in)) {
        c->prompt()->setFocus();
        QTextCursor cursor = c->prompt()->textCursor();
        // The new text may be shorter than the old. characterCount() includes the closing
        // paragraph separator, so the last valid position is one less: for "hello" it is 6, and a
        // cursor that stood at 9 goes to 5. An empty prompt gives 0.
        cursor.setPosition(std::min(cursor_at, c->prompt()->document()->characterCount() - 1));
        c->prompt()->setTextCursor(cursor);
    }
    show_stack();
    // A scroll bar clamps its value to its current range. The canvas takes its new size first, at
    // least as large as the viewport, so the old positions are measured against the new content.
    canvas_->resize(canvas_->minimumSize().expandedTo(scroll_->viewport()->size()));
    scroll_->horizontalScrollBar()->setValue(scrolled_x);
    scroll_->verticalScrollBar()->setValue(scrolled_y);
}

// An empty accent keeps the current one, so a call without an argument just applies the current
// palette again.
void AgentsView::restyle(const QString& accent) {
    if (!accent.isEmpty()) accent_ = accent;
    const Colors& c = colors();
    toolbar_->setStyleSheet(
        QStringLiteral(
            "QWidget#agentsToolbar { background: %1; border-bottom: 1px solid %2; }"
            "QPushButton { background: transparent; color: %3; border: 1px solid %2; border-radius: 4px; "
            "padding: 1px 8px; font-size: 10px; }"
            "QPushButton:hover { background: %4; color: %5; border-color: %6; }"
            "QPushButton:disabled { color: %7; }")
            .arg(c.SURFACE_CHROME, c.BORDER, c.TEXT_DIM, c.SURFACE_HOVER, c.TEXT, accent_, c.TEXT_MUTED));
    // The question's text takes the colour of a failed status, which sets it apart from the
    // ordinary toolbar above it.
    unsupervised_ask_->setStyleSheet(
        QStringLiteral("QWidget#unsupervisedAsk { background: %1; border-bottom: 1px solid %2; }"
                       "QLabel { color: %3; font-size: 10px; background: transparent; }"
                       "QPushButton { background: transparent; color: %4; border: 1px solid %2; "
                       "border-radius: 4px; padding: 1px 8px; font-size: 10px; }"
                       "QPushButton:hover { background: %5; color: %4; border-color: %6; }")
            .arg(c.SURFACE_CHROME, c.BORDER, status_color(QString::fromLatin1(FAILED)), c.TEXT_DIM,
                 c.SURFACE_HOVER, accent_));
    scroll_->setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; }").arg(c.SURFACE_CANVAS_BOTTOM));
    // The hints get the scroll area's own background colour, so the two must change together.
    edge_hints_->set_colors(QColor(c.SURFACE_CANVAS_BOTTOM), QColor(c.TEXT_DIM));
    stack_->setStyleSheet(QStringLiteral("QStackedWidget { background: %1; }").arg(c.SURFACE_CANVAS_BOTTOM));
    canvas_->restyle(accent_);
    front_->restyle(accent_);
    log_->restyle(accent_);
    // A restyle is said to phones too, as every redraw of the status line is.
    session_.redraw_status();
}

void AgentsView::set_font_size(int px) {
    // Has the same floor as the constructor, so the prompts do not fall below PROMPT_MIN_PX
    // whichever way the size arrives.
    font_px_ = std::max(px, PROMPT_MIN_PX);
    canvas_->set_font_size(font_px_);
    front_->set_font_size(font_px_);
    log_->set_font_size(font_px_);
}

void AgentsView::shutdown() {
    // The library is a window of its own and would stay open after the panel shuts down. Closing
    // it also frees it, through the delete-on-close attribute.
    if (library_) library_->close();
}

} // namespace hd
