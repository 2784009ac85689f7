// A flow session: the flow, its runs, its log, its saves and outside edits, without a window.
#include "agents/flow_session.h"

#include "agent_cli/claude_cli.h"
#include "agent_cli/claude_status.h"
#include "agent_cli/claude_status_transcripts.h"
#include "agents/agent.h"
#include "agents/flow_merge.h"
#include "agents/kept_run.h"
#include "agents/task_launcher.h"
#include "base/background_work.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace hd {

namespace {

// The "s" is dropped for exactly one: 1 gives "1 agent", while 0 and 3 give "0 agents" and "3
// agents".
QString plural(int n, const char* one) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(one)).arg(n == 1 ? "" : "s");
}

// Flows whose "unsupervised" switch the user turned on in this program since it started, by
// project and title: only these take the switch from the layout file without asking again.
QSet<QString>& granted_flows() {
    // A function-local static: one set shared by all sessions, empty again after each program
    // start, so a grant never outlives the program.
    static QSet<QString> granted;
    return granted;
}

// Works on a copy, so the caller's entry keeps its "kind". An entry that is not an object comes
// back unchanged.
Json without_kind(const Json& entry) {
    Json out = entry;
    if (out.is_object()) out.erase("kind");
    return out;
}

} // namespace

// Idle, stopped and unknown statuses all fall through to "muted".
QString status_tone(const QString& status) {
    if (status == QLatin1String(RUNNING)) return QStringLiteral("doing");
    if (status == QLatin1String(OK)) return QStringLiteral("ok");
    if (status == QLatin1String(FAILED)) return QStringLiteral("bad");
    return QStringLiteral("muted");
}

// The order matters: the launcher's handlers write to log_, make_runner needs flow_ and launcher_,
// and take_kept_run fills both the log and the runner, so it comes after them. The status line
// reads all of these and is worked out last.
FlowSession::FlowSession(const QString& project_path, const Json& entry, QObject* parent)
    : QObject(parent), project_path_(project_path) {
    flow_ = Flow::from_dict(entry);
    // Taken before screen_unsupervised can switch the flag off, so it holds what the entry said.
    // Passing through Flow gives it the same form that adopt compares against.
    last_saved_ = flow_->to_dict();
    log_ = new RunLogStore(this);
    connect(log_, &RunLogStore::added, this, &FlowSession::taskLogged);

    save_timer_ = new QTimer(this);
    // Each start() on a running single-shot timer begins the wait again, so a burst of edits ends
    // in one save after the last of them.
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(SAVE_DELAY_MS);
    connect(save_timer_, &QTimer::timeout, this, &FlowSession::save_now);

    // The one place a task runs: every run's lines, totals and answer come from here.
    launcher_ = new TaskLauncher(project_path_, this);
    launcher_->setObjectName(QStringLiteral("agentsLauncher"));
    connect(launcher_, &TaskLauncher::logged, this,
            [this](const QString& id, const QString& k, const QString& t, bool e) {
                log_->add(id, label_of(id), k, t, e);
            });
    connect(launcher_, &TaskLauncher::spent, this, [this](const QString& id, long long tokens, double cost) {
        log_->set_tokens(id, tokens, cost);
        redraw_status();
    });
    // An answer for a task deleted while it ran is dropped here, since listeners could no longer
    // find that task.
    connect(launcher_, &TaskLauncher::answered, this, [this](const QString& id, const QString& answer) {
        if (flow_->task(id)) emit taskAnswered(id, answer);
    });

    // Passes the held flow itself, so the "already on in this panel" test in screen_unsupervised
    // does not apply and a recorded grant is what can keep the flag.
    screen_unsupervised(flow_);
    make_runner();
    take_kept_run();
    refresh_agents();
    redraw_status();
}

// Signals are cut before the run is stopped, so on_finished does not run on a half-destroyed
// session and this ending is not written as the kept run. The launcher must still exist for
// runner_->stop(), whose cancel hook uses it, and is deleted after.
FlowSession::~FlowSession() {
    save_timer_->stop();
    // A run still under way ends here, and nothing of this session hears about it any more.
    disconnect(runner_, nullptr, this, nullptr);
    disconnect(launcher_, nullptr, this, nullptr);
    runner_->stop();
    delete launcher_;
    launcher_ = nullptr;
}

// Replaces the runner with one that walks the present flow_, so flow_ must be set first. The new
// runner knows no statuses or results; callers that want them kept must call restore() afterwards.
// The first call deletes a null pointer, which does nothing.
void FlowSession::make_runner() {
    delete runner_;
    // The hooks can be called from the event loop after the session has gone, so they hold a
    // QPointer, which turns null then, instead of a bare this.
    QPointer<FlowSession> self(this);
    runner_ = new FlowRunner(
        flow_,
        [self](const TaskPtr& task, const QString& prompt, FlowRunner::Done done) {
            // The runner waits for one done per task, so a task that cannot start still reports an
            // end. The non-zero code makes it count as failed, and the empty answer leaves nothing
            // to pass on.
            if (!self || !self->launcher_ || !self->flow_->task(task->id)) {
                done(127, QString());
                return;
            }
            self->log_->start_task(task->id, task->label());
            // Copied because the callback below may run long after this hook has returned.
            const QString id = task->id;
            emit self->taskLaunched(id);
            self->launcher_->run(task, prompt, self->flow_->unsupervised,
                                 [self, id, done = std::move(done)](int code, const QString& answer) {
                                     // taskEnded goes out before done, because done may move the
                                     // run on to the next task, whose taskLaunched would otherwise
                                     // come first. done is called even when the session is gone.
                                     if (self) emit self->taskEnded(id);
                                     done(code, answer);
                                 });
        },
        [self] {
            if (self && self->launcher_) self->launcher_->cancel();
        },
        this);
    connect(runner_, &FlowRunner::taskStarted, this, [this](const QString&) {
        emit statusesChanged();
        redraw_status();
    });
    connect(runner_, &FlowRunner::taskFinished, this, [this](const QString&, int) {
        emit statusesChanged();
        redraw_status();
    });
    connect(runner_, &FlowRunner::finished, this, &FlowSession::on_finished);
}

// The file is found by project path and flow title. Without one, the log, the runner and the
// verdict stay as they are.
void FlowSession::take_kept_run() {
    const std::optional<KeptRun> kept = load_kept_run(kept_run_path(project_path_, flow_->title));
    if (!kept) return;
    log_->restore(kept->lines, kept->labels, kept->dropped, kept->totals);
    QHash<QString, QString> statuses;
    for (auto it = kept->statuses.begin(); it != kept->statuses.end(); ++it)
        // A run the program did not see to its end did not finish.
        statuses.insert(it.key(),
                        it.value() == QLatin1String(RUNNING) ? QString::fromLatin1(STOPPED) : it.value());
    runner_->restore(statuses, kept->results);
    verdict_ = kept->verdict;
}

// Must run after verdict_ is set, as on_finished does, or the previous verdict would be kept.
// Statuses are gathered from the tasks now in the flow, so a deleted task's status is not saved.
void FlowSession::keep_run() {
    KeptRun kept;
    kept.verdict = verdict_;
    for (const TaskPtr& t : flow_->tasks) {
        // Idle tasks can be left out because the runner answers "idle" for a task it has no status
        // for.
        const QString status = runner_->status(t->id);
        if (status != QLatin1String(IDLE)) kept.statuses.insert(t->id, status);
    }
    kept.results = runner_->results();
    kept.lines.assign(log_->lines().begin(), log_->lines().end());
    kept.labels = log_->labels();
    kept.dropped = log_->dropped();
    kept.totals = log_->totals();
    save_kept_run(kept_run_path(project_path_, flow_->title), kept);
}

// Expects flow_->title to hold the new title already; both callers set it first. When nothing was
// kept under the old title, a file under the new one is left alone.
void FlowSession::move_kept_run(const QString& old_title) {
    if (old_title == flow_->title) return;
    const QString from = kept_run_path(project_path_, old_title);
    if (!QFileInfo::exists(from)) return;
    const QString to = kept_run_path(project_path_, flow_->title);
    // QFile::rename does not overwrite an existing file, so one already kept under the new title
    // has to go first.
    QFile::remove(to);
    QFile::rename(from, to);
}

// The fallback word serves lines that still arrive for a task no longer in the flow.
QString FlowSession::label_of(const QString& id) const {
    const TaskPtr t = flow_->task(id);
    return t ? t->label() : QStringLiteral("task");
}

// An agent that is unknown, or whose model was "inherit", has an empty entry here and so gets the
// settings model.
QString FlowSession::effective_model(const QString& agent) const {
    const QString own = models_.value(agent);
    return own.isEmpty() ? settings_model_ : own;
}

QString FlowSession::agent_about(const QString& agent) const {
    return abouts_.value(agent);
}

// The result of one background reading. `asked` is the number of the request it answers, which
// take_agents uses to tell a late reading from the current one.
struct FlowSession::AgentsFound {
    int asked = 0;
    QStringList names;
    QHash<QString, QString> models, abouts;
    QString settings_model;
};

// Raising the counter makes agents_known() false until this reading is in. If readings 1 and 2
// overlap, the counter stands at 2 and reading 1 is dropped whenever it arrives. The background
// part captures copies of the path and number and touches no session member.
void FlowSession::refresh_agents() {
    const int asked = ++listings_asked_;
    run_in_background(
        this,
        [path = project_path_, asked] {
            AgentsFound found;
            found.asked = asked;
            for (const agents::Agent& a : agents::list_agents(path).agents) {
                found.names << a.name;
                // "inherit" is stored as empty, the mark effective_model takes as "use the
                // settings model".
                found.models.insert(a.name, a.model == QLatin1String("inherit") ? QString() : a.model);
                found.abouts.insert(a.name, a.summary.isEmpty() ? a.description : a.summary);
            }
            found.settings_model = claude_cli::default_model(path);
            if (found.settings_model.isEmpty()) {
                // One cache for each worker thread: it needs no lock and serves again when a later
                // reading lands on the same thread. This path is used when no default model is
                // configured, and takes the model from the usage read for the project.
                static thread_local UsageCache cache;
                if (const auto usage = read_usage(path, cache)) found.settings_model = usage->model;
            }
            return found;
        },
        [this](const AgentsFound& found) { take_agents(found); });
}

void FlowSession::take_agents(const AgentsFound& found) {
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
    if (differs || !was_known) emit agentsChanged();
    // The words may change with the new names, as a missing agent is counted against names_.
    redraw_status();
    emit agentsListed();
}

void FlowSession::run_flow() {
    start_run({}, true);
}

void FlowSession::run_from(const QString& id) {
    if (!flow_->task(id)) return;
    start_run({id}, true);
}

void FlowSession::run_one(const QString& id) {
    if (!flow_->task(id)) return;
    start_run({id}, false);
}

// Checks every entry task before anything starts, so a refused start leaves the log and the
// runner's statuses as they were. Tasks reached later through links are not checked here.
void FlowSession::start_run(const QStringList& ids, bool follow) {
    if (runner_->running()) return;
    if (flow_->tasks.empty()) {
        emit runRefused(QString());
        return;
    }
    std::vector<TaskPtr> entry;
    if (!ids.isEmpty()) {
        for (const QString& id : ids)
            if (TaskPtr t = flow_->task(id)) entry.push_back(t);
    } else {
        // Chooses the entry the way the runner does for an empty id list, so the check below looks
        // at the tasks the run will begin with.
        entry = flow_->starts();
        if (entry.empty()) entry.push_back(flow_->tasks.front());
    }
    if (entry.empty()) return;
    for (const TaskPtr& t : entry) {
        // Either a prompt or an agent is enough to start; blanks alone count as empty.
        if (t->prompt.trimmed().isEmpty() && t->agent.trimmed().isEmpty()) {
            emit runRefused(t->id);
            const QString name =
                t->title.trimmed().isEmpty() ? QStringLiteral("this task") : t->title.trimmed();
            // A task titled "Build" gives "say what Build should do" on the status line, in the
            // failed tone.
            verdict_ = std::make_pair(QStringLiteral("say what %1 should do").arg(name),
                                      QString::fromLatin1(FAILED));
            redraw_status();
            return;
        }
    }
    // Clock and verdict are set before start(), because a task may end before its hook returns and
    // the whole run can then finish inside start(). Resetting the verdict afterwards would wipe
    // what on_finished had just set.
    run_clock_.start();
    verdict_.reset();
    QStringList want;
    for (const TaskPtr& t : entry)
        want << t->id;
    // When the run came without ids, the list stays empty and the runner picks the start tasks
    // itself.
    if (runner_->start(ids.isEmpty() ? QStringList() : want, follow)) emit statusesChanged();
    redraw_status();
}

void FlowSession::stop_run() {
    runner_->stop();
}

void FlowSession::stop_task(const QString& id) {
    // Tasks run one at a time, each in the runner's walk: stopping one stops the run.
    if (id == runner_->current()) runner_->stop();
}

// Turns the end of a run into the verdict shown and kept: 12340 ms reads as "done · 12.3s". A run
// that is not ok names a failed task if there is one, and otherwise counts as stopped.
void FlowSession::on_finished(bool ok) {
    const QString seconds = QString::number(run_clock_.elapsed() / 1000.0, 'f', 1);
    if (ok) {
        verdict_ = std::make_pair(QString::fromUtf8("done · %1s").arg(seconds), QString::fromLatin1(OK));
    } else {
        QString failed;
        // Goes by the flow's task order, not the order in which tasks ran, so with several
        // failures the first in the list is named.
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
    emit statusesChanged();
    redraw_status();
    keep_run();
    // An outside edit that came during the run is taken now, unless the flow changed since.
    if (held_entry_) {
        const Json entry = *held_entry_;
        held_entry_.reset();
        // Put off to the event loop because adopt deletes the runner, and this slot is still being
        // called from that runner's finished signal. The entry is captured by value, as
        // held_entry_ is already reset.
        if (!changed_since_hold_) QTimer::singleShot(0, this, [this, entry] { adopt(entry); });
    }
}

void FlowSession::clear_all_output() {
    if (runner_->running()) return;
    log_->clear_output();
    runner_->clear();
    verdict_.reset();
    // Without this the cleared run would come back from its file at the next start.
    forget_kept_run(kept_run_path(project_path_, flow_->title));
    emit statusesChanged();
    redraw_status();
}

// The first case that applies wins: a run under way, the last run's verdict, missing agents, then
// the task count. "unsupervised" is added just to the last two, so an idle flow of three tasks may
// read "3 tasks · unsupervised".
void FlowSession::redraw_status() {
    QString text;
    QString status;
    if (runner_ && runner_->running()) {
        const QString cur = runner_->current();
        text = cur.isEmpty() ? QString::fromUtf8("running…") : QStringLiteral("running ") + label_of(cur);
        status = QString::fromLatin1(RUNNING);
    } else if (verdict_) {
        text = verdict_->first;
        status = verdict_->second;
    } else {
        int missing = 0;
        // While a reading is on its way names_ may be empty or out of date, so nothing counts as
        // missing until it is in.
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
    // Added to whichever words were chosen above, and left out while nothing has been spent.
    const long long tokens = log_->spent().first;
    if (tokens > 0) text += QString::fromUtf8(" · ") + fmt_tokens(tokens) + QStringLiteral(" tokens");
    status_text_ = text;
    status_state_ = status;
    // The hd:: is needed: inside the class, the member status_tone() hides the free function.
    status_tone_ = hd::status_tone(status);
    emit runChanged();
}

void FlowSession::flow_edited() {
    // Marks the held outside edit, if there is one, as overtaken, so on_finished drops it instead
    // of adopting it over this change.
    changed_since_hold_ = true;
    // The running task was deleted: its run ends, and the walk goes on without it.
    if (!runner_->current().isEmpty() && !flow_->task(runner_->current())) launcher_->cancel();
    save_timer_->start();
    redraw_status();
}

bool FlowSession::save_pending() const {
    return save_timer_->isActive();
}

// Holds the latest eight entries; a ninth pushes out the oldest.
void FlowSession::known_entry(const Json& entry) {
    own_writes_.push_back(entry);
    if (own_writes_.size() > 8) own_writes_.pop_front();
}

// Compares whole entries, so the incoming one must be in to_dict form, which adopt sees to first.
bool FlowSession::own_write(const Json& incoming) const {
    return std::find(own_writes_.begin(), own_writes_.end(), incoming) != own_writes_.end();
}

void FlowSession::save_now() {
    // The workspace reads the layout file before it writes: an outside edit found there is
    // merged (against the previous save) while this signal runs, and written with the rest.
    saving_ = true;
    emit changed();
    saving_ = false;
    // Read after the signal, because an adopt during it may have replaced flow_; the value from
    // before would miss the merged edits.
    last_saved_ = flow_->to_dict();
    known_entry(last_saved_);
}

// screen_unsupervised builds the same key from the incoming flow's title, so the two forms must
// stay alike or grants would not be found.
QString FlowSession::grant_key() const {
    return project_path_ + QLatin1Char('\n') + flow_->title;
}

void FlowSession::rename_flow(const QString& title) {
    if (title.trimmed().isEmpty()) return;
    // The grant is removed while the old title still makes the key, then put back under the new
    // one. Without the move a renamed flow would be asked about again when its file is next read.
    const bool granted = granted_flows().remove(grant_key());
    const QString old_title = flow_->title;
    flow_->title = title.trimmed();
    if (granted) granted_flows().insert(grant_key());
    move_kept_run(old_title);
    changed_since_hold_ = true;
    emit titleChanged(flow_->title);
    save_now();
}

void FlowSession::set_asking(bool asking) {
    if (asking == asking_unsupervised_) return;
    asking_unsupervised_ = asking;
    emit unsupervisedAskChanged(asking);
}

// Clears the flag on `next` itself, so the flow is already supervised while the question is open.
// An adopted flow keeps the flag if the flow it replaces has it on.
void FlowSession::screen_unsupervised(const FlowPtr& next) {
    if (!next->unsupervised) return;
    // Turned on in this panel already, or by the user for this flow since the program started.
    if ((next != flow_ && flow_->unsupervised) ||
        granted_flows().contains(project_path_ + QLatin1Char('\n') + next->title))
        return;
    next->unsupervised = false;
    set_asking(true);
}

// Turning it on records the grant, so a later reading of the file is accepted without a question;
// turning it off takes the grant away. Setting the value it already has does nothing, not even a
// save.
void FlowSession::set_unsupervised(bool on) {
    if (on == flow_->unsupervised) return;
    flow_->unsupervised = on;
    if (on) {
        granted_flows().insert(grant_key());
        set_asking(false);
    } else {
        granted_flows().remove(grant_key());
    }
    changed_since_hold_ = true;
    redraw_status();
    save_now();
}

void FlowSession::answer_unsupervised(bool allow) {
    if (allow) {
        set_unsupervised(true);
        // set_unsupervised returns early when the flag is already on and would leave the question
        // open, so it is closed here too.
        if (flow_->unsupervised) set_asking(false);
        return;
    }
    // The flow's flag was cleared when the question was raised, so saving is all that is left to
    // do.
    set_asking(false);
    save_now(); // the file says "supervised" again
}

void FlowSession::set_clash_question(std::function<bool(const QStringList&)> ask) {
    clash_question_ = std::move(ask);
}

// Passes an outside edit through several gates: entries already known are ignored, one that comes
// during a run or an open question is set aside, and unsaved edits here are merged in. What is
// left replaces the flow and its runner, carrying over the last run's state.
bool FlowSession::adopt(const Json& entry) {
    if (!entry.is_object()) return false;
    // Reading the entry into a Flow and writing it out again gives it the form of flow_dict() and
    // last_saved_, so differences of mere form do not look like edits.
    const Json incoming = Flow::from_dict(without_kind(entry))->to_dict();
    // The program's own save coming back (perhaps older than what the panel holds now).
    if (incoming == last_saved_ || own_write(incoming) || incoming == flow_dict()) return false;
    if (runner_->running()) {
        // A second edit during the same run replaces the first, and the changed mark starts afresh
        // from the newest one.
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
            // The question may let the event loop run while it waits, so another adopt can arrive
            // in the middle; this flag sends it to after_ask_.
            asking_clash_ = true;
            const bool keep_mine = !clash_question_ || clash_question_(merge.clashes);
            asking_clash_ = false;
            // The two sides are swapped so that the file's values win the clashes; edits that do
            // not clash are still merged from both.
            if (!keep_mine) merge = merge_flows(last_saved_, incoming, mine);
        }
        target = merge.merged;
        // Its edits are in the panel now: the same file read again (the save this merge makes
        // reads the file first) is nothing new.
        known_entry(incoming);
        // Cleared before being queued, and adopted from the event loop once this call is through,
        // so it is compared with the flow as merged here.
        if (after_ask_) {
            const Json later = *after_ask_;
            after_ask_.reset();
            QTimer::singleShot(0, this, [this, later] { adopt(later); });
        }
    }
    // Compares the entries before screening, so a cleared "unsupervised" does not by itself cause
    // a save; the file keeps its flag until the user answers.
    const bool unsaved = target != incoming; // the file lacks edits made here
    FlowPtr next = Flow::from_dict(target);
    // Only the user turns "unsupervised" on; a file that does is asked about, and may turn it off.
    if (!next->unsupervised) set_asking(false); // the file no longer asks
    screen_unsupervised(next);
    // What the file now holds becomes the base for the next merge, even when the panel has further
    // edits to write.
    last_saved_ = incoming;
    // The panel already holds this result, so the runner stays. A save that was pending stays
    // pending too, as the timer is stopped further down.
    if (next->to_dict() == mine) return false;
    // A folder the user chose on a card stays the user's choice while it stays the same.
    for (const TaskPtr& t : next->tasks)
        if (const TaskPtr old = flow_->task(t->id); old && old->cwd_from_user && old->cwd == t->cwd)
            t->cwd_from_user = true;
    // What the last run left (its statuses, answers and verdict) stays for the tasks still there.
    QHash<QString, QString> statuses, results;
    // Has to be read from the old runner now, since make_runner deletes it. verdict_ belongs to
    // the session and simply stays.
    for (const TaskPtr& t : next->tasks) {
        statuses.insert(t->id, runner_->status(t->id));
        if (runner_->results().contains(t->id)) results.insert(t->id, runner_->result(t->id));
    }
    // Edits that were waiting are part of `target` by now; if the file lacks them, they are saved
    // at the end of this method.
    save_timer_->stop();
    const QString old_title = flow_->title;
    flow_ = next;
    move_kept_run(old_title);
    make_runner();
    runner_->restore(statuses, results);
    // Sent after restore(), so that listeners redrawing from the new runner find the old statuses
    // in place.
    emit flowReplaced();
    emit titleChanged(flow_->title);
    refresh_agents();
    redraw_status();
    // Inside a save the workspace writes this flow next anyway.
    if (unsaved && !saving_) save_now();
    return true;
}

Json FlowSession::remote_snapshot(int line_limit) const {
    Json tasks = Json::array();
    for (const TaskPtr& t : flow_->walk_order()) {
        const std::vector<LogLine> lines = log_->items_for(t->id);
        const int total = int(lines.size());
        // With 250 lines and a limit of 100, `from` is 150 and the newest 100 are sent. A limit of
        // 0, or one that covers all the lines, sends everything.
        const int from = (line_limit > 0 && total > line_limit) ? total - line_limit : 0;
        Json items = Json::array();
        for (int i = from; i < total; ++i)
            items.push_back({{"k", lines[size_t(i)].kind.toStdString()},
                             {"text", lines[size_t(i)].text.toStdString()},
                             {"error", lines[size_t(i)].error}});
        // "trimmed" adds the lines the log itself dropped to those cut here: 20 dropped and 150
        // cut give 170. "missing" stays false until the agents have been read.
        tasks.push_back({{"id", t->id.toStdString()},
                         {"title", t->label().toStdString()},
                         {"agent", t->agent.toStdString()},
                         {"missing", agents_known() && !t->agent.isEmpty() && !names_.contains(t->agent)},
                         {"prompt", t->prompt.toStdString()},
                         {"cwd", t->cwd.toStdString()},
                         {"model", t->model.toStdString()},
                         {"context", t->context},
                         {"status", runner_->status(t->id).toStdString()},
                         {"tokens", log_->task_tokens(t->id)},
                         {"trimmed", log_->dropped_for(t->id) + from},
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

// Carries no log lines or prompts, just a map from task id to status beside the status line, so it
// stays small however long the log is.
Json FlowSession::run_status() const {
    Json statuses = Json::object();
    for (const TaskPtr& t : flow_->tasks)
        statuses[t->id.toStdString()] = runner_->status(t->id).toStdString();
    return Json{{"running", runner_->running()},
                {"current", runner_->current().toStdString()},
                {"note", status_text_.toStdString()},
                {"tone", status_tone_.toStdString()},
                {"statuses", std::move(statuses)}};
}

// The waiting change is saved at once, with the timer stopped so it does not fire again. The run
// is stopped before the launcher is cancelled, because cancelling alone ends one task and lets the
// walk go on, which is how flow_edited uses it.
void FlowSession::shutdown() {
    if (save_timer_->isActive()) {
        save_timer_->stop();
        save_now();
    }
    runner_->stop();
    launcher_->cancel();
}

} // namespace hd
