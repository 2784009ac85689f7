// The agents view: toolbar, canvas or front door, run log, runner, findings and adoption.
#include "agents/agents_view.h"

#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/claude_status_transcripts.h"
#include "agents/agent.h"
#include "agents/agent_library.h"
#include "agents/flow_canvas.h"
#include "agents/flow_merge.h"
#include "agents/front_door.h"
#include "agents/kept_run.h"
#include "agents/prompt_edit.h"
#include "agents/run_log.h"
#include "agents/task_card.h"
#include "agents/task_launcher.h"
#include "base/background_work.h"
#include "base/desktop_open.h"
#include "base/palette.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace hd {

namespace {

const char* const UNSUPERVISED_TIP = "Agents in this flow may run any command and edit any file.";

QString plural(int n, const char* one) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s");
}

// Flows whose "unsupervised" switch the user turned on in this program since it started, by
// project and title: only these take the switch from the layout file without asking again.
QSet<QString>& granted_flows() {
    static QSet<QString> granted;
    return granted;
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
    : QWidget(parent), project_path_(project), accent_(accent), font_px_(std::max(font_px, PROMPT_MIN_PX)) {
    flow_ = Flow::from_dict(entry);
    last_saved_ = flow_->to_dict();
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
    column->addWidget(build_unsupervised_ask());
    screen_unsupervised(flow_);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("agentsSplitter"));
    splitter_->setChildrenCollapsible(true);
    stack_ = new QStackedWidget(splitter_);
    stack_->setObjectName(QStringLiteral("agentsStack"));
    scroll_ = new QScrollArea(stack_);
    scroll_->setObjectName(QStringLiteral("agentsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    AgentProviders providers{
        [this] { return agent_names(); }, [this](const QString& a) { return effective_model(a); },
        [this](const QString& a) { return agent_about(a); }, [this] { return agents_known(); }};
    // Made inside the scroll area, so it makes cards only for what it will show first.
    canvas_ = new FlowCanvas(flow_, accent_, project_path_, providers, font_px_, scroll_->viewport());
    canvas_->setObjectName(QStringLiteral("agentsCanvas"));
    scroll_->setWidget(canvas_);
    front_ = new FrontDoor(accent_, font_px_, stack_);
    front_->setObjectName(QStringLiteral("agentsFrontDoor"));
    stack_->addWidget(scroll_);
    stack_->addWidget(front_);
    lines_ = new RunLogStore(this);
    log_ = new RunLog(*lines_, accent_, font_px_, splitter_);
    splitter_->addWidget(stack_);
    splitter_->addWidget(log_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({460, 160});
    column->addWidget(splitter_, 1);

    save_timer_ = new QTimer(this);
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, &AgentsView::save_now);

    connect(canvas_, &FlowCanvas::changed, this, [this] {
        changed_since_hold_ = true;
        // The running task was deleted: its run ends, and the walk goes on without it.
        if (!runner_->current().isEmpty() && !flow_->task(runner_->current())) launcher_->cancel();
        save_timer_->start();
        redraw_status();
        show_stack();
    });
    connect(canvas_, &FlowCanvas::runTask, this, [this](TaskCard* c) { run_one(c->task()->id); });
    connect(canvas_, &FlowCanvas::runFrom, this, [this](TaskCard* c) { run_from(c->task()->id); });
    connect(canvas_, &FlowCanvas::stopTask, this, &AgentsView::card_stop);
    connect(canvas_, &FlowCanvas::libraryRequested, this, &AgentsView::open_library);
    // The one place a task runs: every run's lines, totals and answer come from here.
    launcher_ = new TaskLauncher(project_path_, this);
    launcher_->setObjectName(QStringLiteral("agentsLauncher"));
    connect(launcher_, &TaskLauncher::logged, this,
            [this](const QString& id, const QString& k, const QString& t, bool e) {
                lines_->add(id, label_of(id), k, t, e);
            });
    connect(launcher_, &TaskLauncher::spent, this, [this](const QString& id, long long tokens, double cost) {
        lines_->set_tokens(id, tokens, cost);
        redraw_status();
    });
    connect(launcher_, &TaskLauncher::answered, this, &AgentsView::task_answered);
    connect(canvas_, &FlowCanvas::taskTodo, this, &AgentsView::put_findings);
    connect(canvas_, &FlowCanvas::openRequested, this, &AgentsView::openRequested);
    connect(lines_, &RunLogStore::added, this, &AgentsView::taskLogged);
    connect(front_, &FrontDoor::build, this, [this](const QString& text) {
        // Waiting first: the answer may come back before the request's signal returns.
        front_->waiting(true);
        emit askRequested(build_request(text));
    });
    connect(front_, &FrontDoor::blank, this, [this] { add_task_for(QString()); });

    make_runner();
    take_kept_run();
    restyle();
    show_stack();
}

void AgentsView::take_kept_run() {
    const std::optional<KeptRun> kept = load_kept_run(kept_run_path(project_path_, flow_->title));
    if (!kept) return;
    lines_->restore(kept->lines, kept->labels, kept->dropped, kept->totals);
    QHash<QString, QString> statuses;
    for (auto it = kept->statuses.begin(); it != kept->statuses.end(); ++it)
        // A run the program did not see to its end did not finish.
        statuses.insert(it.key(),
                        it.value() == QLatin1String(RUNNING) ? QString::fromLatin1(STOPPED) : it.value());
    runner_->restore(statuses, kept->results);
    canvas_->set_status([this](const QString& id) { return runner_->status(id); });
    verdict_ = kept->verdict;
    if (kept->results.isEmpty()) return;
    const QSet<QString> board = board_titles(project_path_);
    for (auto it = kept->results.begin(); it != kept->results.end(); ++it)
        if (flow_->task(it.key()))
            canvas_->set_result(it.key(), parse_findings(it.value(), project_path_), board);
}

void AgentsView::keep_run() {
    KeptRun kept;
    kept.verdict = verdict_;
    for (const TaskPtr& t : flow_->tasks) {
        const QString status = runner_->status(t->id);
        if (status != QLatin1String(IDLE)) kept.statuses.insert(t->id, status);
    }
    kept.results = runner_->results();
    kept.lines.assign(lines_->lines().begin(), lines_->lines().end());
    kept.labels = lines_->labels();
    kept.dropped = lines_->dropped();
    kept.totals = lines_->totals();
    save_kept_run(kept_run_path(project_path_, flow_->title), kept);
}

void AgentsView::move_kept_run(const QString& old_title) {
    if (old_title == flow_->title) return;
    const QString from = kept_run_path(project_path_, old_title);
    if (!QFileInfo::exists(from)) return;
    const QString to = kept_run_path(project_path_, flow_->title);
    QFile::remove(to);
    QFile::rename(from, to);
}

AgentsView::~AgentsView() {
    save_timer_->stop();
    // A run still attached ends here; nothing of this view hears about it any more.
    disconnect(runner_, nullptr, this, nullptr);
    disconnect(launcher_, nullptr, this, nullptr);
    delete launcher_;
    launcher_ = nullptr;
}

void AgentsView::build_toolbar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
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
    connect(run_button_, &QPushButton::clicked, this, [this] {
        if (runner_->running())
            stop_run();
        else
            run_flow();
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
    unsupervised_ask_->hide();
    return unsupervised_ask_;
}

QString AgentsView::grant_key() const {
    return project_path_ + QLatin1Char('\n') + flow_->title;
}

void AgentsView::screen_unsupervised(const FlowPtr& next) {
    if (!next->unsupervised) return;
    // Turned on in this panel already, or by the user for this flow since the program started.
    if ((next != flow_ && flow_->unsupervised) ||
        granted_flows().contains(project_path_ + QLatin1Char('\n') + next->title))
        return;
    next->unsupervised = false;
    unsupervised_ask_->show();
}

bool AgentsView::asking_unsupervised() const {
    return !unsupervised_ask_->isHidden();
}

void AgentsView::answer_unsupervised(bool allow, bool confirmed) {
    if (allow) {
        set_unsupervised(true, confirmed);
        if (flow_->unsupervised) unsupervised_ask_->hide();
        return;
    }
    unsupervised_ask_->hide();
    save_now(); // the file says "supervised" again
}

void AgentsView::make_runner() {
    delete runner_;
    QPointer<AgentsView> self(this);
    runner_ = new FlowRunner(
        flow_,
        [self](const TaskPtr& task, const QString& prompt, FlowRunner::Done done) {
            TaskCard* card = self ? self->canvas_->card(task->id) : nullptr;
            if (!card) {
                done(127, QString());
                return;
            }
            self->canvas_->reveal(task->id);
            self->lines_->start_task(task->id, task->label());
            self->canvas_->drop_result(task->id);
            const QList<int> sizes = self->splitter_->sizes();
            if (sizes.size() == 2 && sizes[1] == 0) {
                const int upper = sizes[0] == 0 ? self->splitter_->height() : sizes[0];
                self->splitter_->setSizes({std::max(upper - 160, 120), 160});
            }
            card->set_busy(true);
            const QString id = task->id;
            self->launcher_->run(task, prompt, self->flow_->unsupervised,
                                 [self, id, done = std::move(done)](int code, const QString& answer) {
                                     if (self)
                                         if (TaskCard* c = self->canvas_->card(id)) c->set_busy(false);
                                     done(code, answer);
                                 });
        },
        [self] {
            if (self) self->launcher_->cancel();
        },
        this);
    connect(runner_, &FlowRunner::taskStarted, this, [this](const QString&) {
        canvas_->set_status([this](const QString& id) { return runner_->status(id); });
        redraw_status();
    });
    connect(runner_, &FlowRunner::taskFinished, this, [this](const QString&, int) {
        canvas_->set_status([this](const QString& id) { return runner_->status(id); });
        redraw_status();
    });
    connect(runner_, &FlowRunner::finished, this, &AgentsView::on_finished);
}

TaskCard* AgentsView::add_task_for(const QString& agent, bool focus) {
    TaskCard* card = canvas_->add_task(-1, -1, agent);
    show_card(card, focus);
    return card;
}

void AgentsView::show_card(TaskCard* card, bool focus) {
    if (!card) return;
    show_stack();
    canvas_->reveal(card->task()->id);
    canvas_->select_card(card);
    if (focus) card->prompt()->setFocus();
}

QString AgentsView::label_of(const QString& id) const {
    const TaskPtr t = flow_->task(id);
    return t ? t->label() : QStringLiteral("task");
}

QString AgentsView::effective_model(const QString& agent) const {
    const QString own = models_.value(agent);
    return own.isEmpty() ? settings_model_ : own;
}

QString AgentsView::agent_about(const QString& agent) const {
    return abouts_.value(agent);
}

struct AgentsView::AgentsFound {
    int asked = 0;
    QStringList names;
    QHash<QString, QString> models, abouts;
    QString settings_model;
};

void AgentsView::refresh_agents() {
    const int asked = ++listings_asked_;
    run_in_background(
        this,
        [path = project_path_, asked] {
            AgentsFound found;
            found.asked = asked;
            for (const agents::Agent& a : agents::list_agents(path).agents) {
                found.names << a.name;
                found.models.insert(a.name, a.model == QLatin1String("inherit") ? QString() : a.model);
                found.abouts.insert(a.name, a.summary.isEmpty() ? a.description : a.summary);
            }
            found.settings_model = claude_cli::default_model(path);
            if (found.settings_model.isEmpty()) {
                static thread_local UsageCache cache;
                if (const auto usage = read_usage(path, cache)) found.settings_model = usage->model;
            }
            return found;
        },
        [this](const AgentsFound& found) { take_agents(found); });
}

void AgentsView::take_agents(const AgentsFound& found) {
    // A reading overtaken by a later one is left for that one.
    if (found.asked != listings_asked_) return;
    const bool was_known = agents_known();
    listing_shown_ = found.asked;
    const bool differs = found.names != names_ || found.models != models_ || found.abouts != abouts_ ||
                         found.settings_model != settings_model_;
    names_ = found.names;
    models_ = found.models;
    abouts_ = found.abouts;
    settings_model_ = found.settings_model;
    if ((differs || !was_known) && canvas_) canvas_->sync_agents();
    if (status_label_) redraw_status();
    emit agentsListed();
}

QString AgentsView::build_request(const QString& text) const {
    return flow_build_request(text, flow_->title.isEmpty() ? QStringLiteral("Agents") : flow_->title, names_,
                              flow_dict());
}

void AgentsView::ask_claude(const std::optional<QString>& given) {
    if (flow_->tasks.empty()) {
        front_->focus_input();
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

void AgentsView::ask_answered(bool sent, const QString& note) {
    if (sent || !front_->is_waiting()) return;
    front_->waiting(false);
    front_->show_note(note);
}

void AgentsView::show_stack() {
    if (flow_->tasks.empty()) {
        stack_->setCurrentWidget(front_);
    } else {
        stack_->setCurrentWidget(scroll_);
        if (front_->is_waiting()) front_->waiting(false);
    }
}

void AgentsView::run_flow() {
    start_run({}, true);
}

void AgentsView::run_from(const QString& id) {
    if (!flow_->task(id)) return;
    start_run({id}, true);
}

void AgentsView::run_one(const QString& id) {
    if (!flow_->task(id)) return;
    start_run({id}, false);
}

void AgentsView::start_run(const QStringList& ids, bool follow) {
    if (runner_->running()) return;
    if (flow_->tasks.empty()) {
        front_->focus_input();
        return;
    }
    std::vector<TaskPtr> entry;
    if (!ids.isEmpty()) {
        for (const QString& id : ids)
            if (TaskPtr t = flow_->task(id)) entry.push_back(t);
    } else {
        entry = flow_->starts();
        if (entry.empty()) entry.push_back(flow_->tasks.front());
    }
    if (entry.empty()) return;
    for (const TaskPtr& t : entry) {
        if (t->prompt.trimmed().isEmpty() && t->agent.trimmed().isEmpty()) {
            canvas_->reveal(t->id);
            if (TaskCard* c = canvas_->card(t->id)) {
                canvas_->select_card(c);
                c->prompt()->setFocus();
            }
            const QString name =
                t->title.trimmed().isEmpty() ? QStringLiteral("this task") : t->title.trimmed();
            verdict_ = std::make_pair(QStringLiteral("say what %1 should do").arg(name),
                                      QString::fromLatin1(FAILED));
            redraw_status();
            return;
        }
    }
    run_clock_.start();
    verdict_.reset();
    QStringList want;
    for (const TaskPtr& t : entry)
        want << t->id;
    if (runner_->start(ids.isEmpty() ? QStringList() : want, follow)) {
        canvas_->set_status([this](const QString& id) { return runner_->status(id); });
    }
    redraw_status();
}

void AgentsView::stop_run() {
    runner_->stop();
}

void AgentsView::card_stop(TaskCard* card) {
    // Tasks run one at a time, each in the runner's walk: stopping one stops the run.
    if (card->task()->id == runner_->current()) runner_->stop();
}

void AgentsView::on_finished(bool ok) {
    const QString seconds = QString::number(run_clock_.elapsed() / 1000.0, 'f', 1);
    if (ok) {
        verdict_ = std::make_pair(QString::fromUtf8("done · %1s").arg(seconds), QString::fromLatin1(OK));
    } else {
        QString failed;
        for (const TaskPtr& t : flow_->tasks)
            if (runner_->status(t->id) == QLatin1String(FAILED)) {
                failed = t->label();
                break;
            }
        if (!failed.isEmpty())
            verdict_ = std::make_pair(QStringLiteral("failed at ") + failed, QString::fromLatin1(FAILED));
        else
            verdict_ =
                std::make_pair(QString::fromUtf8("stopped · %1s").arg(seconds), QString::fromLatin1(STOPPED));
    }
    canvas_->set_status([this](const QString& id) { return runner_->status(id); });
    redraw_status();
    keep_run();
    // An outside edit that came during the run is taken now, unless the panel changed since.
    if (held_entry_) {
        const Json entry = *held_entry_;
        held_entry_.reset();
        if (!changed_since_hold_) QTimer::singleShot(0, this, [this, entry] { adopt(entry); });
    }
}

void AgentsView::task_answered(const QString& id, const QString& answer) {
    if (!flow_->task(id)) return;
    canvas_->set_result(id, parse_findings(answer, project_path_), board_titles(project_path_));
}

void AgentsView::put_findings(TaskCard* card, const std::vector<Finding>& findings) {
    if (!card) return;
    const BoardResult r =
        put_on_board(project_path_, findings, card->task()->agent.trimmed(), card->task()->label());
    if (r.write_failed) {
        card->said(r.note());
        return;
    }
    canvas_->mark_on_board(card->task()->id, r.titles);
    card->said(r.note());
    if (r.added > 0) emit todosChanged();
}

void AgentsView::redraw_status() {
    const Colors& c = colors();
    QString text;
    QString status;
    const bool running = runner_ && runner_->running();
    if (running) {
        const QString cur = runner_->current();
        text = cur.isEmpty() ? QString::fromUtf8("running…") : QStringLiteral("running ") + label_of(cur);
        status = QString::fromLatin1(RUNNING);
        run_button_->setText(QString::fromUtf8("■ Stop"));
        run_button_->setToolTip(QStringLiteral("Stop the flow"));
    } else {
        run_button_->setText(QString::fromUtf8("▶ Run"));
        run_button_->setToolTip(QStringLiteral("Run the flow from its first task"));
        if (verdict_) {
            text = verdict_->first;
            status = verdict_->second;
        } else {
            int missing = 0;
            for (const QString& name : flow_->agent_names())
                if (agents_known() && !names_.contains(name)) ++missing;
            if (missing > 0) {
                text = plural(missing, "agent") + QStringLiteral(" not installed");
                status = QString::fromLatin1(FAILED);
            } else {
                text = plural(int(flow_->tasks.size()), "task");
                status = QString::fromLatin1(IDLE);
            }
            if (flow_->unsupervised) text += QString::fromUtf8(" · unsupervised");
        }
    }
    const long long tokens = lines_ ? lines_->spent().first : 0;
    if (tokens > 0) text += QString::fromUtf8(" · ") + fmt_tokens(tokens) + QStringLiteral(" tokens");
    status_label_->setText(text);
    status_label_->setToolTip(flow_->unsupervised ? QString::fromLatin1(UNSUPERVISED_TIP) : QString());
    status_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; background: transparent;")
            .arg(status == QLatin1String(IDLE) ? c.TEXT_MUTED : status_color(status)));
    status_text_ = text;
    status_tone_ = status_tone(status);
    emit runChanged();
}

bool AgentsView::save_pending() const {
    return save_timer_->isActive();
}

void AgentsView::known_entry(const Json& entry) {
    own_writes_.push_back(entry);
    if (own_writes_.size() > 8) own_writes_.pop_front();
}

void AgentsView::save_now() {
    // The workspace reads the layout file before it writes: an outside edit found there is
    // merged (against the previous save) while this signal runs, and written with the rest.
    saving_ = true;
    emit changed();
    saving_ = false;
    last_saved_ = flow_->to_dict();
    known_entry(last_saved_);
}

void AgentsView::rename_flow(const QString& title) {
    if (title.trimmed().isEmpty()) return;
    const bool granted = granted_flows().remove(grant_key());
    const QString old_title = flow_->title;
    flow_->title = title.trimmed();
    if (granted) granted_flows().insert(grant_key());
    move_kept_run(old_title);
    changed_since_hold_ = true;
    emit titleChanged(flow_->title);
    save_now();
}

void AgentsView::set_unsupervised(bool on, bool confirmed) {
    if (on == flow_->unsupervised) return;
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
    flow_->unsupervised = on;
    if (on) {
        granted_flows().insert(grant_key());
        unsupervised_ask_->hide();
    } else {
        granted_flows().remove(grant_key());
    }
    changed_since_hold_ = true;
    redraw_status();
    save_now();
}

void AgentsView::clear_all_output() {
    if (runner_->running()) return;
    lines_->clear_output();
    runner_->clear();
    verdict_.reset();
    forget_kept_run(kept_run_path(project_path_, flow_->title));
    canvas_->set_status([](const QString&) { return QString::fromLatin1(IDLE); });
    redraw_status();
}

void AgentsView::show_more() {
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    menu.addAction(QString::fromUtf8("Rename flow…"), this, [this] {
        bool ok = false;
        const QString t = QInputDialog::getText(this, QStringLiteral("Rename flow"),
                                                QStringLiteral("What does this flow of agents do?"),
                                                QLineEdit::Normal, flow_->title, &ok);
        if (ok) rename_flow(t);
    });
    QAction* free = menu.addAction(QStringLiteral("Let agents work without asking"));
    free->setCheckable(true);
    free->setChecked(flow_->unsupervised);
    free->setToolTip(
        QStringLiteral("There is no terminal here to approve a command one at a time, so without this an "
                       "agent can only use what this project's settings already allow. Turning it on lets "
                       "every task in this flow run any command and edit any file."));
    connect(free, &QAction::triggered, this, [this](bool on) { set_unsupervised(on); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Clear all output"), this, &AgentsView::clear_all_output)
        ->setEnabled(!runner_->running());
    menu.exec(more_button_->mapToGlobal(QPoint(0, more_button_->height())));
}

void AgentsView::open_library() {
    if (library_) {
        library_->raise();
        library_->activateWindow();
        return;
    }
    // A window of its own, left open and in front while agents are added from it one by one.
    auto* library = new agents::AgentLibrary(accent_, project_path_, window());
    library->setAttribute(Qt::WA_DeleteOnClose);
    connect(library, &agents::AgentLibrary::changed, this, &AgentsView::refresh_agents);
    connect(library, &agents::AgentLibrary::useRequested, this, [this](const QString& name) {
        refresh_agents();
        // Clicking the same agent again shows the task it just added rather than another copy.
        const TaskPtr last = flow_->task(library_task_);
        if (last && last->agent == name && last->prompt.trimmed().isEmpty()) {
            show_card(canvas_->card(last->id), false);
            return;
        }
        if (TaskCard* card = add_task_for(name, false)) library_task_ = card->task()->id;
    });
    library_ = library;
    library->show();
}

bool AgentsView::own_write(const Json& incoming) const {
    return std::find(own_writes_.begin(), own_writes_.end(), incoming) != own_writes_.end();
}

bool AgentsView::keep_mine_on_clash(const QStringList& clashes) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("The flow changed in two places"),
                    QStringLiteral("The layout file changed while this flow had edits that were not saved "
                                   "yet. Everything else is merged; these were changed on both sides:"),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromUtf8("• ") + clashes.join(QString::fromUtf8("\n• ")));
    QPushButton* mine = box.addButton(QStringLiteral("Keep mine"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Take the file's"), QMessageBox::RejectRole);
    box.setDefaultButton(mine);
    box.exec();
    return box.clickedButton() == mine;
}

bool AgentsView::adopt(const Json& entry) {
    if (!entry.is_object()) return false;
    const Json incoming = Flow::from_dict(without_kind(entry))->to_dict();
    // The program's own save coming back (perhaps older than what the panel holds now).
    if (incoming == last_saved_ || own_write(incoming) || incoming == flow_dict()) return false;
    if (runner_->running()) {
        held_entry_ = incoming;
        changed_since_hold_ = false;
        return false;
    }
    if (asking_clash_) { // a later edit while the question is open: taken once it is answered
        after_ask_ = incoming;
        return false;
    }
    const Json mine = flow_dict();
    Json target = incoming;
    if (mine != last_saved_) {
        // Edits here not saved yet (typing within the save delay): merged with the file's, so
        // neither side loses what it changed.
        FlowMerge merge = merge_flows(last_saved_, mine, incoming);
        if (!merge.clashes.isEmpty()) {
            asking_clash_ = true;
            const bool keep_mine = keep_mine_on_clash(merge.clashes);
            asking_clash_ = false;
            if (!keep_mine) merge = merge_flows(last_saved_, incoming, mine);
        }
        target = merge.merged;
        // Its edits are in the panel now: the same file read again (the save this merge makes
        // reads the file first) is nothing new.
        known_entry(incoming);
        if (after_ask_) {
            const Json later = *after_ask_;
            after_ask_.reset();
            QTimer::singleShot(0, this, [this, later] { adopt(later); });
        }
    }
    const bool unsaved = target != incoming; // the file lacks edits made here
    FlowPtr next = Flow::from_dict(target);
    // Only the user turns "unsupervised" on; a file that does is asked about, and may turn it off.
    if (!next->unsupervised) unsupervised_ask_->hide(); // the file no longer asks
    screen_unsupervised(next);
    last_saved_ = incoming;
    if (next->to_dict() == mine) return false;
    // A folder the user chose on a card stays the user's choice while it stays the same.
    for (const TaskPtr& t : next->tasks)
        if (const TaskPtr old = flow_->task(t->id); old && old->cwd_from_user && old->cwd == t->cwd)
            t->cwd_from_user = true;
    // The card being typed in keeps the keyboard and the cursor.
    QString typing_in;
    int cursor_at = 0;
    if (QWidget* focus = QApplication::focusWidget())
        for (TaskCard* c : canvas_->card_list())
            if (c->prompt() == focus || c->prompt()->isAncestorOf(focus)) {
                typing_in = c->task()->id;
                cursor_at = c->prompt()->textCursor().position();
            }
    // What the last run left (its statuses, answers and verdict) stays for the tasks still there.
    QHash<QString, QString> statuses, results;
    for (const TaskPtr& t : next->tasks) {
        statuses.insert(t->id, runner_->status(t->id));
        if (runner_->results().contains(t->id)) results.insert(t->id, runner_->result(t->id));
    }
    save_timer_->stop();
    // The canvas stays where the user had scrolled it.
    const int scrolled_x = scroll_->horizontalScrollBar()->value();
    const int scrolled_y = scroll_->verticalScrollBar()->value();
    const QString old_title = flow_->title;
    flow_ = next;
    move_kept_run(old_title);
    canvas_->load(flow_);
    make_runner();
    runner_->restore(statuses, results);
    canvas_->set_status([this](const QString& id) { return runner_->status(id); });
    if (TaskCard* c = typing_in.isEmpty() ? nullptr : canvas_->card(typing_in)) {
        c->prompt()->setFocus();
        QTextCursor cursor = c->prompt()->textCursor();
        cursor.setPosition(std::min(cursor_at, c->prompt()->document()->characterCount() - 1));
        c->prompt()->setTextCursor(cursor);
    }
    emit titleChanged(flow_->title);
    refresh_agents();
    redraw_status();
    show_stack();
    canvas_->resize(canvas_->minimumSize().expandedTo(scroll_->viewport()->size()));
    scroll_->horizontalScrollBar()->setValue(scrolled_x);
    scroll_->verticalScrollBar()->setValue(scrolled_y);
    // Inside a save the workspace writes this flow next anyway.
    if (unsaved && !saving_) save_now();
    return true;
}

Json AgentsView::remote_snapshot(int line_limit) const {
    Json tasks = Json::array();
    for (const TaskPtr& t : flow_->walk_order()) {
        const std::vector<LogLine> lines = lines_->items_for(t->id);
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
                         {"missing", agents_known() && !t->agent.isEmpty() && !names_.contains(t->agent)},
                         {"prompt", t->prompt.toStdString()},
                         {"cwd", t->cwd.toStdString()},
                         {"model", t->model.toStdString()},
                         {"context", t->context},
                         {"status", runner_->status(t->id).toStdString()},
                         {"tokens", lines_->task_tokens(t->id)},
                         {"trimmed", lines_->dropped_for(t->id) + from},
                         {"log", std::move(items)}});
    }
    Json links = Json::array();
    for (const Link& l : flow_->links)
        links.push_back(l.to_dict());
    return Json{{"title", (flow_->title.isEmpty() ? QStringLiteral("Agents") : flow_->title).toStdString()},
                {"unsupervised", flow_->unsupervised},
                {"running", runner_->running()},
                {"current", runner_->current().toStdString()},
                {"note", status_text_.toStdString()},
                {"tone", status_tone_.toStdString()},
                {"tasks", std::move(tasks)},
                {"links", std::move(links)}};
}

Json AgentsView::run_status() const {
    Json statuses = Json::object();
    for (const TaskPtr& t : flow_->tasks)
        statuses[t->id.toStdString()] = runner_->status(t->id).toStdString();
    return Json{{"running", runner_->running()},
                {"current", runner_->current().toStdString()},
                {"note", status_text_.toStdString()},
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
    stack_->setStyleSheet(QStringLiteral("QStackedWidget { background: %1; }").arg(c.SURFACE_CANVAS_BOTTOM));
    canvas_->restyle(accent_);
    front_->restyle(accent_);
    log_->restyle(accent_);
    redraw_status();
}

void AgentsView::set_font_size(int px) {
    font_px_ = std::max(px, PROMPT_MIN_PX);
    canvas_->set_font_size(font_px_);
    front_->set_font_size(font_px_);
    log_->set_font_size(font_px_);
}

void AgentsView::shutdown() {
    if (save_timer_->isActive()) {
        save_timer_->stop();
        save_now();
    }
    runner_->stop();
    launcher_->cancel();
    if (library_) library_->close();
}

} // namespace hd
