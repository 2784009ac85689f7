#pragma once
// The agents view inside an agents panel: a toolbar, the flow canvas (or, while the flow has no
// task, the front door), and the run log below, all drawn from a flow session. It hands the
// session's running task to its card, reads answers into findings, puts findings on the todo
// board, builds the request that has Claude Code write a flow, and asks the user what only a user
// can answer (a field changed on both sides, letting agents work unsupervised).
#include "agents/findings.h"
#include "agents/flow.h"

#include <QPointer>
#include <QWidget>
#include <optional>

namespace hd::agents {
class AgentLibrary;
}

class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace hd {

class FlowCanvas;
class FlowSession;
class FrontDoor;
class RunLog;
class ScrollEdgeHints;
class TaskCard;

class AgentsView : public QWidget {
    Q_OBJECT
  public:
    // The session is not owned and outlives this.
    AgentsView(FlowSession& session, const QString& accent, int font_px = 12, QWidget* parent = nullptr);
    ~AgentsView() override;

    FlowSession& session() const { return session_; }
    FlowCanvas* canvas() const { return canvas_; }

    void restyle(const QString& accent = {});
    void set_font_size(int px);
    // Closes the agent library window.
    void shutdown();

    // The request for Claude Code built from `text`, as Ask Claude and the front door send it.
    QString build_request(const QString& text) const;
    // The toolbar's Ask Claude, given the dialog's text (the dialog is skipped when text is set).
    void ask_claude(const std::optional<QString>& text = std::nullopt);
    // How a request to Claude Code went when it was not sent: the front door is ready again, with
    // `note` (why) under it when given.
    void ask_answered(bool sent, const QString& note);
    // The unsupervised switch; turning it on shows the warning first unless `confirmed` (a test
    // that answered it).
    void set_unsupervised(bool on, bool confirmed = false);
    // The answer to the file's asking for "unsupervised": on through the usual warning, or off.
    void answer_unsupervised(bool allow, bool confirmed = false);
    // A new task where tasks without a place go, scrolled into view and selected; its prompt takes
    // the keyboard unless `focus` is off (the library keeps it while agents are added from it).
    TaskCard* add_task_for(const QString& agent, bool focus = true);
    // Puts findings of a card's task on the todo board (what the card's list asks).
    void put_findings(TaskCard* card, const std::vector<Finding>& findings);

  signals:
    void askRequested(const QString& text);
    void todosChanged();
    void openRequested(const QString& path, int line);

  private:
    void build_toolbar(QWidget* bar);
    QWidget* build_unsupervised_ask();
    void paint_status();
    void show_stack();
    void show_statuses();
    void task_launched(const QString& id);
    void task_answered(const QString& id, const QString& answer);
    void refused(const QString& id);
    void flow_replaced();
    void open_library();
    void show_more();
    void show_card(TaskCard* card, bool focus);
    // Asks which side wins the fields both changed; true keeps the panel's.
    bool keep_mine_on_clash(const QStringList& clashes);

    // Its parts, named for style sheets and tests: agentsCanvas, agentsFrontDoor, runLog,
    // agentsSplitter, agentsStack, agentsScroll, the toolbar's agentsRun, agentsAdd, agentsLibrary,
    // agentsAsk, agentsMore and agentsStatus, and the unsupervisedAsk bar with unsupervisedAllow
    // and unsupervisedKeep.
    FlowSession& session_;
    FlowCanvas* canvas_ = nullptr;
    RunLog* log_ = nullptr;
    FrontDoor* front_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ScrollEdgeHints* edge_hints_ = nullptr;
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
    QString accent_;
    int font_px_ = 12;
    // The agent library window while it is open (one per view).
    QPointer<agents::AgentLibrary> library_;
    QWidget* toolbar_ = nullptr;
    // The task the library added last.
    QString library_task_;
};

} // namespace hd
