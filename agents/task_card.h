#pragma once
// A task card: one task of a flow on the canvas. A strip to drag it by (status dot, label, run
// button, menu), the agent and model pickers, a line on what the agent is for, and a body that
// shows the prompt or the findings of its last run. The card only shows a run: the agents view
// starts and stops it.
#include "agents/card_grip.h"
#include "agents/card_port.h"
#include "agents/findings.h"
#include "agents/flow.h"
#include "agents/flow_runner.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <functional>

class QComboBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class QPushButton;

namespace hd {

class FindingsList;
class PromptEdit;
class TaskRun;

inline constexpr int HDR_H = 24;
inline constexpr const char* NO_AGENT = "(no agent — plain Claude)";
// The picker row that opens the agent library: no agent name can hold a NUL.
inline const QString MANAGE_AGENTS = QString(QChar(0)) + QStringLiteral("manage");

// The colour of a run status (cards' dots, the view's status line).
QString status_color(const QString& status);
// Coordinates snapped to the grid; halfway goes to the multiple of 16.
int snap(int v);
// Where a card of `task` has its "in" or "out" port's centre, on the canvas, made or not.
QPoint port_point(const Task& task, const QString& kind);

struct AgentProviders {
    std::function<QStringList()> names;
    std::function<QString(const QString&)> model; // the model an unpinned task of that agent runs on
    std::function<QString(const QString&)> about; // what the agent is for
    std::function<bool()> known;                  // whether `names` has been read yet (unset: it has)
};

class TaskCard : public QFrame {
    Q_OBJECT
  public:
    TaskCard(TaskPtr task, const QString& accent, const QString& project_path, AgentProviders providers,
             int font_px = 12, QWidget* parent = nullptr);
    ~TaskCard() override;

    const TaskPtr& task() const { return task_; }
    const QString& status() const { return status_; }
    bool is_selected() const { return selected_; }
    // The prompt's editor: the view keeps the keyboard and cursor in it across a reload.
    PromptEdit* prompt() const { return prompt_; }

    void sync_agents();
    void sync_about();
    void sync_model();
    void sync_title();
    void set_status(const QString& s);
    void set_selected(bool on);
    QPoint port_center(const QString& kind) const;
    void show_result(const std::vector<Finding>& findings, const QSet<QString>& on_board);
    void clear_result();
    void mark_on_board(const QSet<QString>& titles);
    void said(const QString& text);
    void show_output();
    void show_prompt();
    void toggle_view();
    void set_editable(bool on);
    void set_font_size(int px);
    // Styled again, in `accent` when one is given.
    void restyle(const QString& accent = {});
    // Lit while a link being dragged would end on this card.
    void set_drop_target(bool on);
    // While the view runs this card's task: the prompt and pickers locked, the stop button shown.
    void set_busy(bool on);
    bool busy() const { return busy_; }
    void rename();
    // The menu's entries, as shown now (for tests and the phone: text → enabled).
    QList<QPair<QString, bool>> menu_entries() const;

  signals:
    void moved();
    void edited();
    void runRequested(hd::TaskCard* card);
    void runFromRequested(hd::TaskCard* card);
    void stopRequested(hd::TaskCard* card);
    void todoRequested(hd::TaskCard* card, const std::vector<hd::Finding>& findings);
    void openRequested(const QString& path, int line);
    void deleteRequested(hd::TaskCard* card);
    void duplicateRequested(hd::TaskCard* card);
    void linkStarted(hd::CardPort* port);
    void linkDragged(hd::CardPort* port, const QPoint& global);
    void linkDropped(hd::CardPort* port, const QPoint& global);
    void picked(hd::TaskCard* card);
    void libraryRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place_handles();
    void show_menu();
    void ask_cwd();
    void draw_about();

    // Its parts, named for style sheets and tests: taskCard itself, cardStrip, cardLabel,
    // cardViewChip, cardRun, cardMenu, cardAgent, cardModel, cardAbout, cardBody, cardPrompt,
    // cardResult, cardIn, cardOut and cardGrip.
    TaskPtr task_;
    QString accent_;
    QString project_path_;
    QString status_ = QString::fromLatin1(IDLE);
    bool selected_ = false;
    PromptEdit* prompt_ = nullptr;
    FindingsList* result_ = nullptr;
    CardPort* in_port_ = nullptr;
    CardPort* out_port_ = nullptr;
    CardGrip* grip_ = nullptr;
    QComboBox* agent_picker_ = nullptr;
    QComboBox* model_picker_ = nullptr;
    QLabel* about_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* run_button_ = nullptr;
    QToolButton* menu_button_ = nullptr;
    QPushButton* view_chip_ = nullptr;
    AgentProviders providers_;
    QFrame* strip_ = nullptr;
    QLabel* dot_ = nullptr;
    QStackedWidget* body_ = nullptr;
    bool busy_ = false;
    QPoint grab_;
    bool dragging_ = false;
    bool about_open_ = false;
    bool filling_ = false;
    bool title_synced_ = false;
    int font_px_ = 12;
};

} // namespace hd
