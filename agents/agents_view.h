#pragma once
// The agents view inside an agents panel: a toolbar, the flow canvas (or, while the flow has no
// task, the front door), and the run log below. It holds the flow and its runner, hands each task
// to its card, reads answers into findings, puts findings on the todo board, builds the request
// that has Claude Code write a flow, adopts flows edited in the layout file, and answers phones.
#include "agents/findings.h"
#include "agents/flow.h"
#include "agents/flow_runner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <optional>

namespace hd::agents {
class AgentLibrary;
}

class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace hd {

class FlowCanvas;
class FrontDoor;
class RunLog;
class RunLogStore;
class TaskCard;
class TaskLauncher;

inline constexpr int SAVE_DELAY_MS = 600;

QString status_tone(const QString& status);

class AgentsView : public QWidget {
    Q_OBJECT
  public:
    // `entry` is the agents panel entry (null for an empty flow).
    AgentsView(const QString& accent, const QString& project_path, const Json& entry = Json(),
               int font_px = 12, QWidget* parent = nullptr);
    ~AgentsView() override;

    const FlowPtr& flow() const { return flow_; }
    // Runs the flow's tasks in order; the phone bridge and the window read its state.
    FlowRunner* runner() const { return runner_; }
    FlowCanvas* canvas() const { return canvas_; }
    const QString& project_path() const { return project_path_; }
    // The status line's words, as the toolbar shows them.
    const QString& status_text() const { return status_text_; }

    void run_flow();
    void run_from(const QString& id);
    void run_one(const QString& id);
    void stop_run();
    bool adopt(const Json& entry);
    Json flow_dict() const { return flow_->to_dict(); }
    Json remote_snapshot(int line_limit = 0) const;
    Json run_status() const;
    void restyle(const QString& accent = {});
    void set_font_size(int px);
    void shutdown();

    // The providers the cards ask.
    QStringList agent_names() const { return names_; }
    QString effective_model(const QString& agent) const;
    QString agent_about(const QString& agent) const;
    // Reads the installed agents and the configured model again, off the UI thread (an agent
    // folder may hold large or many files); agentsListed follows once they are in.
    void refresh_agents();
    // Whether the last reading asked for has come in: until then no agent is called missing.
    bool agents_known() const { return listings_asked_ > 0 && listing_shown_ == listings_asked_; }
    // The request for Claude Code built from `text`, as Ask Claude and the front door send it.
    QString build_request(const QString& text) const;
    // The toolbar's Ask Claude, given the dialog's text (the dialog is skipped when text is set).
    void ask_claude(const std::optional<QString>& text = std::nullopt);
    // How a request to Claude Code went when it was not sent: the front door is ready again, with
    // `note` (why) under it when given.
    void ask_answered(bool sent, const QString& note);
    // The unsupervised switch; `confirmed` skips the warning (a phone or a test that answered it).
    void set_unsupervised(bool on, bool confirmed = false);
    // Whether the file asks for "unsupervised" and the user has not answered yet.
    bool asking_unsupervised() const;
    // The answer to that: on through the usual warning, or off (saved at once either way).
    void answer_unsupervised(bool allow, bool confirmed = false);
    void clear_all_output();
    // A new task where tasks without a place go, scrolled into view and selected; its prompt takes
    // the keyboard unless `focus` is off (the library keeps it while agents are added from it).
    TaskCard* add_task_for(const QString& agent, bool focus = true);
    void rename_flow(const QString& title);
    // A change waiting for its save.
    bool save_pending() const;
    // Puts findings of a card's task on the todo board (what the card's list asks).
    void put_findings(TaskCard* card, const std::vector<Finding>& findings);

  signals:
    void changed();
    void askRequested(const QString& text);
    void todosChanged();
    void openRequested(const QString& path, int line);
    void titleChanged(const QString& title);
    void runChanged();
    void taskLogged(const QString& task, const QString& kind, const QString& text, bool error);
    void agentsListed();

  private:
    struct AgentsFound;
    void take_agents(const AgentsFound& found);
    void build_toolbar(QWidget* bar);
    QWidget* build_unsupervised_ask();
    // Takes the file's "unsupervised" only when the user turned it on in this program since it
    // started; otherwise the flow stays supervised and the bar asks.
    void screen_unsupervised(const FlowPtr& next);
    QString grant_key() const;
    void make_runner();
    void start_run(const QStringList& ids, bool follow);
    void redraw_status();
    void show_stack();
    void on_finished(bool ok);
    void card_stop(TaskCard* card);
    void task_answered(const QString& id, const QString& answer);
    void open_library();
    void show_more();
    void save_now();
    QString label_of(const QString& id) const;
    void show_card(TaskCard* card, bool focus);
    bool own_write(const Json& incoming) const;
    void known_entry(const Json& entry);
    // The last run, kept in the cache across restarts: written at a run's end, read at the start.
    void keep_run();
    void take_kept_run();
    void move_kept_run(const QString& old_title);
    // Asks which side wins the fields both changed; true keeps the panel's.
    bool keep_mine_on_clash(const QStringList& clashes);

    // Its parts, named for style sheets and tests: agentsCanvas, agentsFrontDoor, runLog,
    // agentsSplitter, agentsStack, agentsScroll, the toolbar's agentsRun, agentsAdd, agentsLibrary,
    // agentsAsk, agentsMore and agentsStatus, the unsupervisedAsk bar with unsupervisedAllow and
    // unsupervisedKeep, and the agentsLauncher.
    FlowPtr flow_;
    FlowRunner* runner_ = nullptr;
    // Runs the runner's tasks, one `claude -p` at a time.
    TaskLauncher* launcher_ = nullptr;
    FlowCanvas* canvas_ = nullptr;
    // The run log's lines, which the run log draws and phones are sent.
    RunLogStore* lines_ = nullptr;
    RunLog* log_ = nullptr;
    FrontDoor* front_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* run_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* agents_button_ = nullptr;
    QPushButton* ask_button_ = nullptr;
    QPushButton* more_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    // Shown while the layout file turns "unsupervised" on and the user has not said yes yet.
    QWidget* unsupervised_ask_ = nullptr;
    QPushButton* allow_button_ = nullptr;
    QPushButton* keep_supervised_button_ = nullptr;
    QString status_text_;
    QString status_tone_;
    QString project_path_;
    QString accent_;
    int font_px_ = 12;
    QTimer* save_timer_ = nullptr;
    QElapsedTimer run_clock_;
    std::optional<std::pair<QString, QString>> verdict_;
    QStringList names_;
    // The agent library window while it is open (one per view).
    QPointer<agents::AgentLibrary> library_;
    QHash<QString, QString> models_;
    QHash<QString, QString> abouts_;
    QString settings_model_;
    int listings_asked_ = 0;
    int listing_shown_ = 0;
    // The entry as this panel last had it saved (or was built from): a change of the layout file
    // that only brings it back is the program's own write, never adopted.
    Json last_saved_;
    // An outside edit that came during a run, adopted once the run ends unless the panel changed.
    std::optional<Json> held_entry_;
    bool changed_since_hold_ = false;
    // The last few entries this panel saved or merged: a file change that brings one back is
    // nothing new.
    std::deque<Json> own_writes_;
    bool asking_clash_ = false;
    bool saving_ = false;
    std::optional<Json> after_ask_;
    QWidget* toolbar_ = nullptr;
    // The task the library added last.
    QString library_task_;
};

} // namespace hd
