// The checks before a task's run, its log words, and the headless launcher.
#include "agents/task_launcher.h"

#include "agent_cli/claude_status.h"
#include "agents/agent.h"
#include "base/config.h"
#include "chat/task_run.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace hd {

namespace {

// The trailing slash makes this a match on whole folder names: with root `/work/app`,
// `/work/app/src` is inside but `/work/app2` is not. A root that already ends in a slash, such as
// `/`, gets no second one. It compares text only, so callers pass paths that are already resolved.
bool inside(const QString& path, const QString& root) {
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// The setting is an object that maps each project's resolved path to an array of folder paths.
constexpr const char* CHOSEN_FOLDERS = "flow_folders";

// A relative `cwd` counts from the project folder. Symlinks are resolved, but canonicalFilePath()
// is empty for a path that doesn't exist, so the cleaned path stands in then.
QString resolved_folder(const QString& project_path, const QString& cwd) {
    const QString folder =
        QDir::cleanPath(QDir::isAbsolutePath(cwd) ? cwd : QDir(project_path).filePath(cwd));
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real.isEmpty() ? folder : real;
}

// Resolving symlinks gives a project one key, whichever path it was opened by.
QString project_key(const QString& project_path) {
    const QString real = QFileInfo(project_path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(project_path) : real;
}

} // namespace

void remember_chosen_folder(const QString& project_path, const QString& cwd) {
    if (cwd.trimmed().isEmpty()) return;
    const QString folder = resolved_folder(project_path, cwd.trimmed());
    // Folders inside the project need no entry, since plan_launch() accepts them anyway, and one
    // already listed is not added twice.
    if (inside(folder, project_key(project_path)) || folder_was_chosen(project_path, folder)) return;
    Json all = load_setting(CHOSEN_FOLDERS, Json::object());
    // A setting of the wrong shape is replaced by an empty one, here and for the project's own
    // list, so that push_back() has an array to work on.
    if (!all.is_object()) all = Json::object();
    const std::string key = project_key(project_path).toStdString();
    if (!all.contains(key) || !all[key].is_array()) all[key] = Json::array();
    all[key].push_back(folder.toStdString());
    save_setting(CHOSEN_FOLDERS, all);
}

// The match is exact text, so `folder` must be in the resolved form that remember_chosen_folder()
// stores; plan_launch() passes a canonical path.
bool folder_was_chosen(const QString& project_path, const QString& folder) {
    const Json all = load_setting(CHOSEN_FOLDERS, Json::object());
    const auto list = json_member(all, project_key(project_path).toStdString().c_str());
    if (!list || !list->is_array()) return false;
    for (const Json& f : *list)
        if (f.is_string() && to_qstring(f) == folder) return true;
    return false;
}

// An empty string fails the pattern, so plan_launch() tests for "no model" before calling this.
bool is_model_value(const QString& model) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._\\-\\[\\]]+$"));
    return re.match(model).hasMatch();
}

// Checks agent, model and folder in that order and stops at the first failure. A non-empty
// `refusal` means the task must not start; an empty `cwd` means the task named no folder.
Launch plan_launch(const Task& task, const QString& prompt, const QString& project_path) {
    Launch l;
    l.prompt = prompt;
    l.agent = task.agent.trimmed();
    l.model = task.model.trimmed();
    if (l.prompt.trimmed().isEmpty() && !l.agent.isEmpty()) l.prompt = QString::fromUtf8(GO_AHEAD);
    if (!l.agent.isEmpty() && !agents::is_usable_name(l.agent)) {
        l.refusal =
            QString::fromUtf8("`%1` is not a usable agent name — lower-case letters, digits and single "
                              "dashes only.")
                .arg(l.agent);
        return l;
    }
    if (!l.model.isEmpty() && !is_model_value(l.model)) {
        l.refusal = QString::fromUtf8("`%1` is not a model — an alias such as `sonnet` or a full model id.")
                        .arg(l.model);
        return l;
    }
    const QString cwd = task.cwd.trimmed();
    if (!cwd.isEmpty()) {
        const QString folder =
            QDir::cleanPath(QDir::isAbsolutePath(cwd) ? cwd : QDir(project_path).filePath(cwd));
        const QFileInfo info(folder);
        if (!info.isDir()) {
            l.refusal = QStringLiteral("`%1` is not a directory under this project.").arg(cwd);
            return l;
        }
        // Both sides are resolved before they are compared: if `/work/app/link` points to `/data`,
        // the unresolved path would look as if it were inside `/work/app`.
        const QString real = info.canonicalFilePath();
        const QString root = QFileInfo(project_path).canonicalFilePath();
        // An empty root, from a project folder that doesn't exist, counts as containing nothing. A
        // folder outside passes only if the user set it on the task or it was remembered for this
        // project.
        if (!task.cwd_from_user && (root.isEmpty() || !inside(real, root)) &&
            !folder_was_chosen(project_path, real)) {
            l.refusal = QString::fromUtf8("`%1` is outside this project — choose the folder on the card "
                                          "(Working directory…) to let the task run there.")
                            .arg(cwd);
            return l;
        }
        l.cwd = real;
    }
    return l;
}

// Zero tokens or cost are left out: code 0, 12.34 seconds, no tokens and a cost of 0.5 give `done
// · 12.3s · $0.50`.
QString end_line(int code, double seconds, long long tokens, double cost) {
    QString s = code == 0 ? QStringLiteral("done") : QStringLiteral("failed (%1)").arg(code);
    const QString dot = QString::fromUtf8(" · ");
    s += dot + QString::number(seconds, 'f', 1) + QLatin1Char('s');
    if (tokens > 0) s += dot + fmt_tokens(tokens) + QStringLiteral(" tokens");
    if (cost > 0) s += dot + QLatin1Char('$') + QString::number(cost, 'f', 2);
    return s;
}

QString start_line(const QString& agent) {
    return (agent.isEmpty() ? QStringLiteral("plain Claude") : agent) + QString::fromUtf8(" · working…");
}

TaskLauncher::TaskLauncher(const QString& project_path, QObject* parent)
    : QObject(parent), project_path_(project_path) {}

TaskLauncher::~TaskLauncher() {
    // A runner waiting on this launcher must not wait for ever.
    if (pending_) {
        FlowRunner::Done done = std::move(pending_);
        pending_ = nullptr;
        if (run_) {
            // Cut off first, so that deleting the run can't signal back into a launcher that is
            // being destroyed.
            QObject::disconnect(run_, nullptr, this, nullptr);
            delete run_;
        }
        // settle() may have run while its timer had not yet fired; that timer dies with the
        // launcher, so the real result is delivered here. A run cut short reports -1.
        if (settled_)
            done(settled_->first, settled_->second);
        else
            done(-1, QString());
    }
}

// Stays true after settle() until the queued callback is taken, so no new run can slip in between.
bool TaskLauncher::busy() const {
    return bool(pending_);
}

void TaskLauncher::cancel() {
    if (run_) run_->cancel();
}

void TaskLauncher::run(const TaskPtr& task, const QString& prompt, bool unsupervised, FlowRunner::Done done) {
    if (pending_) {
        // One run at a time: refuse the second at once rather than lose the first.
        QTimer::singleShot(0, this, [done] { done(1, QStringLiteral("Another task is still running.")); });
        return;
    }
    const QString id = task->id;
    pending_ = std::move(done);
    settled_.reset();
    running_id_ = id;
    clock_.start();
    emit logged(id, QStringLiteral("note"), start_line(task->agent.trimmed()), false);
    const Launch plan = plan_launch(*task, prompt, project_path_);
    // A refusal ends through settle() like a finished run, with code 1, so the caller gets its
    // callback either way.
    if (!plan.refusal.isEmpty()) {
        emit logged(id, QStringLiteral("note"), plan.refusal, true);
        settle(id, 1, plan.refusal, 0, 0.0);
        return;
    }
    auto* run = new TaskRun(project_path_, this);
    run_ = run;
    connect(run, &TaskRun::text, this,
            [this, id](const QString& t) { emit logged(id, QStringLiteral("text"), t, false); });
    connect(run, &TaskRun::tool, this, [this, id](const QString&, const QString& summary) {
        emit logged(id, QStringLiteral("tool"), summary, false);
    });
    // Only failed tool output is logged; the rest is dropped.
    connect(run, &TaskRun::output, this, [this, id](const QString& body, bool error) {
        if (error) emit logged(id, QStringLiteral("out"), body, true);
    });
    connect(run, &TaskRun::note, this,
            [this, id](const QString& n) { emit logged(id, QStringLiteral("note"), n, true); });
    connect(run, &TaskRun::usage, this,
            [this, id](long long tokens, double cost) { emit spent(id, tokens, cost); });
    // The totals are read before the run is released, and deleteLater() is used because the run is
    // still emitting this signal.
    connect(run, &TaskRun::done, this, [this, id, run](int code, const QString& answer) {
        settle(id, code, answer, run->tokens(), run->cost());
        run->deleteLater();
    });
    // Started only after every signal is connected, so nothing it emits early is lost.
    run->start(plan.prompt, plan.agent, plan.model, plan.cwd, unsupervised);
}

void TaskLauncher::settle(const QString& id, int code, const QString& answer, long long tokens, double cost) {
    emit logged(id, QStringLiteral("note"), end_line(code, clock_.elapsed() / 1000.0, tokens, cost),
                code != 0);
    emit answered(id, answer);
    running_id_.clear();
    // Kept for the destructor, in case the launcher goes before the timer fires.
    settled_ = std::make_pair(code, answer);
    // Handed back on the next turn of the event loop: never inside the run's own signal.
    QTimer::singleShot(0, this, [this, code, answer] {
        if (!pending_) return;
        // Emptied before the call, because `done` may start the next task at once and run() would
        // refuse it while `pending_` is set.
        FlowRunner::Done done = std::move(pending_);
        pending_ = nullptr;
        settled_.reset();
        done(code, answer);
    });
}

// The hook keeps neither launcher nor flow alive. `unsupervised` is read at each launch, so a
// change applies from the next task; if the flow is gone, the task runs supervised.
FlowRunner::RunTask TaskLauncher::run_hook(const FlowPtr& flow) {
    std::weak_ptr<Flow> weak = flow;
    QPointer<TaskLauncher> self(this);
    return [self, weak](const TaskPtr& task, const QString& prompt, FlowRunner::Done done) {
        if (!self) {
            done(127, QString());
            return;
        }
        const FlowPtr f = weak.lock();
        self->run(task, prompt, f && f->unsupervised, std::move(done));
    };
}

FlowRunner::Cancel TaskLauncher::cancel_hook() {
    QPointer<TaskLauncher> self(this);
    return [self] {
        if (self) self->cancel();
    };
}

} // namespace hd
