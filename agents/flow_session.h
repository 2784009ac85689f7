#pragma once
// One flow of agent tasks as the program holds it, apart from any window: the flow and its
// runner, the launcher that runs each task as a `claude -p`, the run log's lines, the status
// line's words, the last run kept across restarts, the installed agents the tasks may name,
// outside edits of the layout file merged in, and the permission to work unsupervised. The agents
// panel owns it; the agents view draws it and phones drive it, both through the same session, so
// a flow never runs twice at once and a run goes on whoever watches.
#include "agents/flow.h"
#include "agents/flow_runner.h"
#include "agents/run_log_store.h"
#include "base/json_io.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QTimer;

namespace hd {

class TaskLauncher;

inline constexpr int SAVE_DELAY_MS = 600;

// The status line's tone for a task status: "doing", "ok", "bad" or "muted".
QString status_tone(const QString& status);

class FlowSession : public QObject {
    Q_OBJECT
  public:
    // `entry` is the agents panel entry (null for an empty flow).
    explicit FlowSession(const QString& project_path, const Json& entry = Json(), QObject* parent = nullptr);
    ~FlowSession() override;

    const FlowPtr& flow() const { return flow_; }
    // Made anew with every adopted flow.
    FlowRunner* runner() const { return runner_; }
    RunLogStore& log() const { return *log_; }
    const QString& project_path() const { return project_path_; }
    Json flow_dict() const { return flow_->to_dict(); }

    // The status line: its words, its tone ("muted", "doing", "ok", "bad") and the status whose
    // colour it takes ("idle", "running", "ok", "failed", "stopped").
    const QString& status_text() const { return status_text_; }
    const QString& status_tone() const { return status_tone_; }
    const QString& status_state() const { return status_state_; }
    // Works the status line out again and raises runChanged.
    void redraw_status();

    // Runs, as the Run button, a card's "Run from here" and "Run this task" start them; refused
    // while a run is under way, and with runRefused for an empty flow or an entry task that says
    // nothing.
    void run_flow();
    void run_from(const QString& id);
    void run_one(const QString& id);
    void stop_run();
    // A card's stop: stops the run when that task is the one running.
    void stop_task(const QString& id);
    // Empties the log and forgets the last run (not during a run).
    void clear_all_output();

    // The flow was edited in place (a card, a wire): saved 600 ms after the last edit.
    void flow_edited();
    // A change waiting for its save.
    bool save_pending() const;
    void rename_flow(const QString& title);
    // Takes a flow edited in the layout file; false when declined or unchanged. Edits here not
    // saved yet are merged with the file's; a field both changed is settled by `clash_question`.
    bool adopt(const Json& entry);
    // Asked which side wins the fields both changed; true keeps the panel's. Without one the
    // panel's are kept.
    void set_clash_question(std::function<bool(const QStringList& clashes)> ask);

    // Turns "unsupervised" on or off; the user has confirmed it already.
    void set_unsupervised(bool on);
    // Whether the file asks for "unsupervised" and the user has not answered yet.
    bool asking_unsupervised() const { return asking_unsupervised_; }
    // The user's answer to that, confirmed already: on, or off (saved at once either way).
    void answer_unsupervised(bool allow);

    // The installed agents, as last read, and what the cards' pickers ask of them.
    QStringList agent_names() const { return names_; }
    QString effective_model(const QString& agent) const;
    QString agent_about(const QString& agent) const;
    // Reads the installed agents and the configured model again, off the UI thread (an agent
    // folder may hold large or many files); agentsListed follows once they are in.
    void refresh_agents();
    // Whether the last reading asked for has come in: until then no agent is called missing.
    bool agents_known() const { return listings_asked_ > 0 && listing_shown_ == listings_asked_; }

    // What a phone is sent: the flow snapshot (the newest `line_limit` log lines per task, all
    // for 0) and the run status.
    Json remote_snapshot(int line_limit = 0) const;
    Json run_status() const;

    // Saves a waiting change, stops the run and ends its task.
    void shutdown();

  signals:
    // The flow changed and should be saved.
    void changed();
    void titleChanged(const QString& title);
    // The status line was worked out again.
    void runChanged();
    // A run log line was added.
    void taskLogged(const QString& task, const QString& kind, const QString& text, bool error);
    // Tasks took new statuses (a run started, moved on or ended, or its output was cleared).
    void statusesChanged();
    // A task's run begins, and ends (before the runner hears of it).
    void taskLaunched(const QString& id);
    void taskEnded(const QString& id);
    // A task's run ended with this answer.
    void taskAnswered(const QString& id, const QString& answer);
    // A start was refused: for an empty flow (id empty) or for an entry task with nothing to do.
    void runRefused(const QString& id);
    // An adopted flow replaced the one held: `flow` and `runner` are new.
    void flowReplaced();
    void unsupervisedAskChanged(bool asking);
    // A reading of the installed agents came in; agentsChanged first when it differs.
    void agentsListed();
    void agentsChanged();

  private:
    struct AgentsFound;
    void take_agents(const AgentsFound& found);
    void make_runner();
    void start_run(const QStringList& ids, bool follow);
    void on_finished(bool ok);
    void save_now();
    QString label_of(const QString& id) const;
    QString grant_key() const;
    // Takes the file's "unsupervised" only when the user turned it on in this program since it
    // started; otherwise the flow stays supervised and the user is asked.
    void screen_unsupervised(const FlowPtr& next);
    void set_asking(bool asking);
    bool own_write(const Json& incoming) const;
    void known_entry(const Json& entry);
    // The last run, kept in the cache across restarts: written at a run's end, read at the start.
    void keep_run();
    void take_kept_run();
    void move_kept_run(const QString& old_title);

    QString project_path_;
    FlowPtr flow_;
    FlowRunner* runner_ = nullptr;
    // Runs the runner's tasks, one `claude -p` at a time.
    TaskLauncher* launcher_ = nullptr;
    RunLogStore* log_ = nullptr;
    QTimer* save_timer_ = nullptr;
    QString status_text_;
    QString status_tone_;
    QString status_state_;
    QElapsedTimer run_clock_;
    std::optional<std::pair<QString, QString>> verdict_; // text, status
    bool asking_unsupervised_ = false;
    std::function<bool(const QStringList&)> clash_question_;
    QStringList names_;
    QHash<QString, QString> models_;
    QHash<QString, QString> abouts_;
    QString settings_model_;
    int listings_asked_ = 0;
    int listing_shown_ = 0;
    // The entry as this panel last had it saved (or was built from): a change of the layout file
    // that only brings it back is the program's own write, never adopted.
    Json last_saved_;
    // An outside edit that came during a run, adopted once the run ends unless the flow changed.
    std::optional<Json> held_entry_;
    bool changed_since_hold_ = false;
    // The last few entries this panel saved or merged: a file change that brings one back is
    // nothing new.
    std::deque<Json> own_writes_;
    bool asking_clash_ = false;
    bool saving_ = false;
    std::optional<Json> after_ask_;
};

} // namespace hd
