// The agents view: toolbar, canvas or front door, run log, runner, findings and adoption.
#include "agents/agents_view.h"

#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/claude_status_transcripts.h"
#include "agents/agent_library.h"
#include "agents/agents.h"
#include "agents/flow_canvas.h"
#include "agents/front_door.h"
#include "agents/prompt_edit.h"
#include "agents/run_log.h"
#include "agents/task_card.h"
#include "base/desktop_open.h"
#include "base/palette.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace hd {

namespace {

const char* const UNSUPERVISED_TIP = "Agents in this flow may run any command and edit any file.";

QString plural(int n, const char* one) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s");
}

Json without_kind(const Json& entry) {
    Json out = entry;
    if (out.is_object()) out.erase("kind");
    return out;
}

} // namespace

QString status_tone(const QString& status) {
    if (status == QLatin1String(RUNNING)) return QStringLiteral("doing");
    if (status == QLatin1String(OK)) return QStringLiteral("ok");
    if (status == QLatin1String(FAILED)) return QStringLiteral("bad");
    return QStringLiteral("muted");
}

AgentsView::AgentsView(const QString& accent, const QString& project, const Json& entry, int font_px,
                       QWidget* parent)
    : QWidget(parent), project_path(project), accent_(accent), font_px_(std::max(font_px, PROMPT_MIN_PX)) {
    flow = Flow::from_dict(entry);
    last_saved_ = flow->to_dict();
    refresh_agents();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName(QStringLiteral("agentsToolbar"));
    toolbar_->setAttribute(Qt::WA_StyledBackground, true);
    toolbar_->setFixedHeight(30);
    build_toolbar(toolbar_);
    column->addWidget(toolbar_);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(true);
    stack = new QStackedWidget(splitter);
    scroll = new QScrollArea(stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    AgentProviders providers{[this] { return agent_names(); },
                             [this](const QString& a) { return effective_model(a); },
                             [this](const QString& a) { return agent_about(a); }};
    canvas = new FlowCanvas(flow, accent_, project_path, providers, font_px_);
    scroll->setWidget(canvas);
    front = new FrontDoor(accent_, font_px_, stack);
    stack->addWidget(scroll);
    stack->addWidget(front);
    log = new RunLog(accent_, font_px_, splitter);
    splitter->addWidget(stack);
    splitter->addWidget(log);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({460, 160});
    column->addWidget(splitter, 1);

    save_timer_ = new QTimer(this);
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, &AgentsView::save_now);

    connect(canvas, &FlowCanvas::changed, this, [this] {
        changed_since_hold_ = true;
        save_timer_->start();
        redraw_status();
        show_stack();
    });
    connect(canvas, &FlowCanvas::runTask, this, [this](TaskCard* c) { run_one(c->task->id); });
    connect(canvas, &FlowCanvas::runFrom, this, [this](TaskCard* c) { run_from(c->task->id); });
    connect(canvas, &FlowCanvas::stopTask, this, &AgentsView::card_stop);
    connect(canvas, &FlowCanvas::libraryRequested, this, &AgentsView::open_library);
    connect(canvas, &FlowCanvas::taskLogged, this,
            [this](const QString& id, const QString& k, const QString& t, bool e) {
                log->add(id, label_of(id), k, t, e);
            });
    connect(canvas, &FlowCanvas::taskSpent, this, [this](const QString& id, long long tokens, double cost) {
        log->set_tokens(id, tokens, cost);
        redraw_status();
    });
    connect(canvas, &FlowCanvas::taskAnswered, this, &AgentsView::task_answered);
    connect(canvas, &FlowCanvas::taskTodo, this, &AgentsView::put_findings);
    connect(canvas, &FlowCanvas::openRequested, this, &AgentsView::openRequested);
    connect(log, &RunLog::added, this, &AgentsView::taskLogged);
    connect(front, &FrontDoor::build, this, [this](const QString& text) {
        emit askRequested(build_request(text));
        front->waiting(true);
    });
    connect(front, &FrontDoor::blank, this, [this] { canvas->add_task(); });

    make_runner();
    restyle();
    show_stack();
}

AgentsView::~AgentsView() {
    save_timer_->stop();
}

void AgentsView::build_toolbar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    auto button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, bar);
        b->setFixedHeight(20);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    run_button = button(QString::fromUtf8("▶ Run"), QStringLiteral("Run the flow from its first task"));
    add_button = button(QStringLiteral("+ Task"), QStringLiteral("Add a task (or double-click the canvas)"));
    agents_button = button(
        QStringLiteral("Agents"),
        QString::fromUtf8("The agents of this project and yours — click one to add a task for it here"));
    ask_button = button(QStringLiteral("Ask Claude"),
                        QStringLiteral("Describe the work and let Claude Code build the tasks"));
    row->addStretch(1);
    status_label = new QLabel(bar);
    status_label->setTextFormat(Qt::PlainText);
    row->addWidget(status_label);
    more_button = button(QString::fromUtf8("⋯"), QStringLiteral("More"));
    more_button->setFixedWidth(26);
    connect(run_button, &QPushButton::clicked, this, [this] {
        if (runner->running())
            stop_run();
        else
            run_flow();
    });
    connect(add_button, &QPushButton::clicked, this, [this] { canvas->add_task(); });
    connect(agents_button, &QPushButton::clicked, this, &AgentsView::open_library);
    connect(ask_button, &QPushButton::clicked, this, [this] { ask_claude(); });
    connect(more_button, &QPushButton::clicked, this, &AgentsView::show_more);
}

void AgentsView::make_runner() {
    delete runner;
    QPointer<AgentsView> self(this);
    runner = new FlowRunner(
        flow,
        [self](const TaskPtr& task, const QString& prompt, FlowRunner::Done done) {
            TaskCard* card = self ? self->canvas->card(task->id) : nullptr;
            if (!card) {
                done(127, QString());
                return;
            }
            self->canvas->reveal(task->id);
            self->log->start_task(task->id, task->label());
            self->canvas->drop_result(task->id);
            const QList<int> sizes = self->splitter->sizes();
            if (sizes.size() == 2 && sizes[1] == 0) {
                const int upper = sizes[0] == 0 ? self->splitter->height() : sizes[0];
                self->splitter->setSizes({std::max(upper - 160, 120), 160});
            }
            card->start(prompt, self->flow->unsupervised, std::move(done));
        },
        [self] {
            if (!self) return;
            if (TaskCard* card = self->canvas->card(self->runner->current())) card->cancel();
        },
        this);
    connect(runner, &FlowRunner::taskStarted, this, [this](const QString&) {
        canvas->set_status([this](const QString& id) { return runner->status(id); });
        redraw_status();
    });
    connect(runner, &FlowRunner::taskFinished, this, [this](const QString&, int) {
        canvas->set_status([this](const QString& id) { return runner->status(id); });
        redraw_status();
    });
    connect(runner, &FlowRunner::finished, this, &AgentsView::on_finished);
}

QString AgentsView::label_of(const QString& id) const {
    const TaskPtr t = flow->task(id);
    return t ? t->label() : QStringLiteral("task");
}

QString AgentsView::effective_model(const QString& agent) const {
    const QString own = models_.value(agent);
    return own.isEmpty() ? settings_model_ : own;
}

QString AgentsView::agent_about(const QString& agent) const {
    return abouts_.value(agent);
}

void AgentsView::refresh_agents() {
    const agents::Listing list = agents::list_agents(project_path);
    QStringList names;
    QHash<QString, QString> models, abouts;
    for (const agents::Agent& a : list.agents) {
        names << a.name;
        models.insert(a.name, a.model == QLatin1String("inherit") ? QString() : a.model);
        abouts.insert(a.name, a.summary.isEmpty() ? a.description : a.summary);
    }
    QString settings = claude_cli::default_model(project_path);
    if (settings.isEmpty()) {
        static thread_local UsageCache cache;
        if (const auto usage = read_usage(project_path, cache)) settings = usage->model;
    }
    const bool differs =
        names != names_ || models != models_ || abouts != abouts_ || settings != settings_model_;
    names_ = names;
    models_ = models;
    abouts_ = abouts;
    settings_model_ = settings;
    if (differs && canvas) canvas->sync_agents();
    if (status_label) redraw_status();
}

QString AgentsView::build_request(const QString& text) const {
    return flow_build_request(text, flow->title.isEmpty() ? QStringLiteral("Agents") : flow->title, names_,
                              flow_dict());
}

void AgentsView::ask_claude(const std::optional<QString>& given) {
    if (flow->tasks.empty()) {
        front->focus_input();
        return;
    }
    QString text;
    if (given) {
        text = *given;
    } else {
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

void AgentsView::show_stack() {
    if (flow->tasks.empty()) {
        stack->setCurrentWidget(front);
    } else {
        stack->setCurrentWidget(scroll);
        if (front->is_waiting()) front->waiting(false);
    }
}

void AgentsView::run_flow() {
    start_run({}, true);
}

void AgentsView::run_from(const QString& id) {
    if (!flow->task(id)) return;
    start_run({id}, true);
}

void AgentsView::run_one(const QString& id) {
    if (!flow->task(id)) return;
    start_run({id}, false);
}

void AgentsView::start_run(const QStringList& ids, bool follow) {
    if (runner->running()) return;
    if (flow->tasks.empty()) {
        front->focus_input();
        return;
    }
    std::vector<TaskPtr> entry;
    if (!ids.isEmpty()) {
        for (const QString& id : ids)
            if (TaskPtr t = flow->task(id)) entry.push_back(t);
    } else {
        entry = flow->starts();
        if (entry.empty()) entry.push_back(flow->tasks.front());
    }
    if (entry.empty()) return;
    for (const TaskPtr& t : entry) {
        if (t->prompt.trimmed().isEmpty() && t->agent.trimmed().isEmpty()) {
            canvas->reveal(t->id);
            if (TaskCard* c = canvas->card(t->id)) {
                canvas->select_card(c);
                c->prompt->setFocus();
            }
            const QString name =
                t->title.trimmed().isEmpty() ? QStringLiteral("this task") : t->title.trimmed();
            verdict_ = std::make_pair(QStringLiteral("say what %1 should do").arg(name),
                                      QString::fromLatin1(FAILED));
            redraw_status();
            return;
        }
        break; // only the first entry task is examined
    }
    run_clock_.start();
    verdict_.reset();
    QStringList want;
    for (const TaskPtr& t : entry)
        want << t->id;
    if (runner->start(ids.isEmpty() ? QStringList() : want, follow)) {
        canvas->set_status([this](const QString& id) { return runner->status(id); });
    }
    redraw_status();
}

void AgentsView::stop_run() {
    runner->stop();
}

void AgentsView::card_stop(TaskCard* card) {
    if (card->task->id == runner->current())
        runner->stop();
    else
        card->cancel();
}

void AgentsView::on_finished(bool ok) {
    const QString seconds = QString::number(run_clock_.elapsed() / 1000.0, 'f', 1);
    if (ok) {
        verdict_ = std::make_pair(QString::fromUtf8("done · %1s").arg(seconds), QString::fromLatin1(OK));
    } else {
        QString failed;
        for (const TaskPtr& t : flow->tasks)
            if (runner->status(t->id) == QLatin1String(FAILED)) {
                failed = t->label();
                break;
            }
        if (!failed.isEmpty())
            verdict_ = std::make_pair(QStringLiteral("failed at ") + failed, QString::fromLatin1(FAILED));
        else
            verdict_ =
                std::make_pair(QString::fromUtf8("stopped · %1s").arg(seconds), QString::fromLatin1(STOPPED));
    }
    canvas->set_status([this](const QString& id) { return runner->status(id); });
    redraw_status();
    // An outside edit that came during the run is taken now, unless the panel changed since.
    if (held_entry_) {
        const Json entry = *held_entry_;
        held_entry_.reset();
        if (!changed_since_hold_) QTimer::singleShot(0, this, [this, entry] { adopt(entry); });
    }
}

void AgentsView::task_answered(const QString& id, const QString& answer) {
    if (!flow->task(id) || !canvas->card(id)) return;
    canvas->set_result(id, parse_findings(answer, project_path), board_titles(project_path));
}

void AgentsView::put_findings(TaskCard* card, const std::vector<Finding>& findings) {
    if (!card) return;
    const BoardResult r =
        put_on_board(project_path, findings, card->task->agent.trimmed(), card->task->label());
    if (r.write_failed) {
        card->said(r.note());
        return;
    }
    canvas->mark_on_board(card->task->id, r.titles);
    card->said(r.note());
    if (r.added > 0) emit todosChanged();
}

void AgentsView::redraw_status() {
    const Colors& c = colors();
    QString text;
    QString status;
    const bool running = runner && runner->running();
    if (running) {
        const QString cur = runner->current();
        text = cur.isEmpty() ? QString::fromUtf8("running…") : QStringLiteral("running ") + label_of(cur);
        status = QString::fromLatin1(RUNNING);
        run_button->setText(QString::fromUtf8("■ Stop"));
        run_button->setToolTip(QStringLiteral("Stop the flow"));
    } else {
        run_button->setText(QString::fromUtf8("▶ Run"));
        run_button->setToolTip(QStringLiteral("Run the flow from its first task"));
        if (verdict_) {
            text = verdict_->first;
            status = verdict_->second;
        } else {
            int missing = 0;
            for (const QString& name : flow->agent_names())
                if (!names_.contains(name)) ++missing;
            if (missing > 0) {
                text = plural(missing, "agent") + QStringLiteral(" not installed");
                status = QString::fromLatin1(FAILED);
            } else {
                text = plural(int(flow->tasks.size()), "task");
                status = QString::fromLatin1(IDLE);
            }
            if (flow->unsupervised) text += QString::fromUtf8(" · unsupervised");
        }
    }
    const long long tokens = log ? log->spent().first : 0;
    if (tokens > 0) text += QString::fromUtf8(" · ") + fmt_tokens(tokens) + QStringLiteral(" tokens");
    status_label->setText(text);
    status_label->setToolTip(flow->unsupervised ? QString::fromLatin1(UNSUPERVISED_TIP) : QString());
    status_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;")
            .arg(status == QLatin1String(IDLE) ? c.TEXT_MUTED : status_color(status)));
    status_text = text;
    status_tone_ = status_tone(status);
    emit runChanged();
}

bool AgentsView::save_pending() const {
    return save_timer_->isActive();
}

void AgentsView::save_now() {
    last_saved_ = flow->to_dict();
    emit changed();
}

void AgentsView::rename_flow(const QString& title) {
    if (title.trimmed().isEmpty()) return;
    flow->title = title.trimmed();
    changed_since_hold_ = true;
    emit titleChanged(flow->title);
    save_now();
}

void AgentsView::set_unsupervised(bool on, bool confirmed) {
    if (on == flow->unsupervised) return;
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
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Yes) return;
    }
    flow->unsupervised = on;
    changed_since_hold_ = true;
    redraw_status();
    save_now();
}

void AgentsView::clear_all_output() {
    if (runner->running()) return;
    log->clear_output();
    runner->clear();
    verdict_.reset();
    canvas->set_status([](const QString&) { return QString::fromLatin1(IDLE); });
    redraw_status();
}

void AgentsView::show_more() {
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    menu.addAction(QString::fromUtf8("Rename flow…"), this, [this] {
        bool ok = false;
        const QString t = QInputDialog::getText(this, QStringLiteral("Rename flow"),
                                                QStringLiteral("What does this flow of agents do?"),
                                                QLineEdit::Normal, flow->title, &ok);
        if (ok) rename_flow(t);
    });
    QAction* free = menu.addAction(QStringLiteral("Let agents work without asking"));
    free->setCheckable(true);
    free->setChecked(flow->unsupervised);
    free->setToolTip(
        QStringLiteral("There is no terminal here to approve a command one at a time, so without this an "
                       "agent can only use what this project's settings already allow. Turning it on lets "
                       "every task in this flow run any command and edit any file."));
    connect(free, &QAction::triggered, this, [this](bool on) { set_unsupervised(on); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Clear all output"), this, &AgentsView::clear_all_output)
        ->setEnabled(!runner->running());
    menu.exec(more_button->mapToGlobal(QPoint(0, more_button->height())));
}

void AgentsView::open_library() {
    if (library_) {
        library_->raise();
        library_->activateWindow();
        return;
    }
    // A window of its own, left open and in front while agents are added from it one by one.
    auto* library = new agents::AgentLibrary(accent_, project_path, window());
    library->setAttribute(Qt::WA_DeleteOnClose);
    connect(library, &agents::AgentLibrary::changed, this, &AgentsView::refresh_agents);
    connect(library, &agents::AgentLibrary::useRequested, this, [this](const QString& name) {
        refresh_agents();
        TaskCard* card = canvas->add_task(-1, -1, name);
        canvas->reveal(card->task->id);
    });
    library_ = library;
    library->show();
}

bool AgentsView::adopt(const Json& entry) {
    if (!entry.is_object()) return false;
    const Json incoming = without_kind(entry);
    // The program's own save coming back (perhaps older than what the panel holds now).
    if (incoming == last_saved_ || incoming == flow_dict()) return false;
    if (runner->running()) {
        held_entry_ = incoming;
        changed_since_hold_ = false;
        return false;
    }
    FlowPtr next = Flow::from_dict(incoming);
    // Only the user turns "unsupervised" on, here in the panel; an edit of the file may turn it off.
    next->unsupervised = next->unsupervised && flow->unsupervised;
    if (next->to_dict() == flow_dict()) return false;
    save_timer_->stop();
    flow = next;
    last_saved_ = incoming;
    canvas->load(flow);
    make_runner();
    verdict_.reset();
    emit titleChanged(flow->title);
    refresh_agents();
    redraw_status();
    show_stack();
    return true;
}

Json AgentsView::remote_snapshot(int line_limit) const {
    Json tasks = Json::array();
    for (const TaskPtr& t : flow->walk_order()) {
        const std::vector<LogLine> lines = log->items_for(t->id);
        const int total = int(lines.size());
        const int from = (line_limit > 0 && total > line_limit) ? total - line_limit : 0;
        Json items = Json::array();
        for (int i = from; i < total; ++i)
            items.push_back({{"k", lines[size_t(i)].kind.toStdString()},
                             {"text", lines[size_t(i)].text.toStdString()},
                             {"error", lines[size_t(i)].error}});
        tasks.push_back({{"id", t->id.toStdString()},
                         {"title", t->label().toStdString()},
                         {"agent", t->agent.toStdString()},
                         {"missing", !t->agent.isEmpty() && !names_.contains(t->agent)},
                         {"prompt", t->prompt.toStdString()},
                         {"cwd", t->cwd.toStdString()},
                         {"model", t->model.toStdString()},
                         {"context", t->context},
                         {"status", runner->status(t->id).toStdString()},
                         {"tokens", log->task_tokens(t->id)},
                         {"trimmed", log->dropped_for(t->id) + from},
                         {"log", std::move(items)}});
    }
    Json links = Json::array();
    for (const Link& l : flow->links)
        links.push_back(l.to_dict());
    return Json{{"title", (flow->title.isEmpty() ? QStringLiteral("Agents") : flow->title).toStdString()},
                {"unsupervised", flow->unsupervised},
                {"running", runner->running()},
                {"current", runner->current().toStdString()},
                {"note", status_text.toStdString()},
                {"tone", status_tone_.toStdString()},
                {"tasks", std::move(tasks)},
                {"links", std::move(links)}};
}

Json AgentsView::run_status() const {
    Json statuses = Json::object();
    for (const TaskPtr& t : flow->tasks)
        statuses[t->id.toStdString()] = runner->status(t->id).toStdString();
    return Json{{"running", runner->running()},
                {"current", runner->current().toStdString()},
                {"note", status_text.toStdString()},
                {"tone", status_tone_.toStdString()},
                {"statuses", std::move(statuses)}};
}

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
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: %1; border: none; }").arg(c.SURFACE_CANVAS_BOTTOM));
    stack->setStyleSheet(QStringLiteral("QStackedWidget { background: %1; }").arg(c.SURFACE_CANVAS_BOTTOM));
    canvas->restyle(accent_);
    front->restyle(accent_);
    log->restyle(accent_);
    redraw_status();
}

void AgentsView::set_font_size(int px) {
    font_px_ = std::max(px, PROMPT_MIN_PX);
    canvas->set_font_size(font_px_);
    front->set_font_size(font_px_);
    log->set_font_size(font_px_);
}

void AgentsView::shutdown() {
    if (save_timer_->isActive()) {
        save_timer_->stop();
        save_now();
    }
    canvas->shutdown();
    runner->stop();
    if (library_) library_->close();
}

} // namespace hd
