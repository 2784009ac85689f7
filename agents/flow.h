#pragma once
// A flow of agent tasks: the tasks, the links that say "when this one has finished, run that one",
// the rules for which links may exist, and the flow's layout entry. Plain data, no widgets, no
// processes: the runner (flow_runner.h) orders the work, a hook supplied by its owner runs a task.
#include "base/json_io.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace hd {

// Link conditions, in the order menus list them.
inline constexpr std::array<const char*, 3> WHENS = {"success", "failure", "always"};
inline constexpr int TASK_W = 320;
inline constexpr int TASK_H = 200;
inline constexpr int TASK_MIN_W = 200;
inline constexpr int TASK_MIN_H = 120;
inline constexpr int GRID = 8;
// Where a card may sit and how big it may be: a position from a hand-edited or hostile file
// would otherwise size the canvas (and its painted background) after it.
inline constexpr int TASK_MAX_POS = 20000;
inline constexpr int TASK_MAX_W = 2000;
inline constexpr int TASK_MAX_H = 2000;

// A task's status in a run (these words also go to phones).
inline constexpr const char* IDLE = "idle";
inline constexpr const char* RUNNING = "running";
inline constexpr const char* OK = "ok";
inline constexpr const char* FAILED = "failed";
inline constexpr const char* STOPPED = "stopped";

inline constexpr const char* INPUT_TOKEN = "{{input}}";

// 8 lower-case hex digits.
QString new_id();
// A JSON prompt value as text: a string as is, an array's items joined by line feeds.
QString prompt_text(const Json& value);
// Whether `when` is one of WHENS.
bool is_when(const QString& when);

struct Task {
    QString id = new_id();
    QString title;
    QString agent;
    QString prompt;
    QString cwd;
    QString model;
    bool context = true;
    int x = 40;
    int y = 40;
    int w = TASK_W;
    int h = TASK_H;
    // The working folder was typed on the card by the user in this session (never read from a
    // file): only then may it lie outside the project.
    bool cwd_from_user = false;

    // The card's title: the title, else the agent, else the prompt's first line that is not a
    // heading (cut to 28 characters), else "task".
    QString label() const;
    // The prompt the agent receives, given what the feeding tasks answered (in order).
    QString resolved_prompt(const QStringList& results) const;

    static Task from_dict(const Json& entry);
    Json to_dict() const;
};
using TaskPtr = std::shared_ptr<Task>;

struct Link {
    QString src;
    QString dst;
    QString when = QStringLiteral("success");

    static Link from_dict(const Json& entry);
    Json to_dict() const;
};

// Shared by reference between the view, the canvas and the runner: hold it in a FlowPtr.
class Flow {
  public:
    Flow() = default;
    explicit Flow(const QString& title, bool unsupervised = false);
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;
    Flow(Flow&&) = default;
    Flow& operator=(Flow&&) = default;

    QString title = QStringLiteral("Agents");
    bool unsupervised = false;
    std::vector<TaskPtr> tasks;
    std::vector<Link> links;

    // The lenient reading of a layout entry; never fails ("kind" is ignored).
    static std::shared_ptr<Flow> from_dict(const Json& entry);
    // The entry without "kind".
    Json to_dict() const;

    TaskPtr task(const QString& id) const;
    TaskPtr add_task(const QString& title = {}, const QString& agent = {}, const QString& prompt = {},
                     int x = 40, int y = 40);
    bool remove_task(const QString& id);
    QStringList agent_names() const;
    std::vector<Link> outgoing(const QString& id) const;
    std::vector<Link> incoming(const QString& id) const;
    const Link* find_link(const QString& src, const QString& dst) const;
    Link* find_link(const QString& src, const QString& dst);
    bool reaches(const QString& src, const QString& dst) const;
    bool can_link(const QString& src, const QString& dst) const;
    // The new link, or none when the rules refuse it (the flow is left unchanged).
    const Link* link(const QString& src, const QString& dst, const QString& when = QStringLiteral("success"));
    bool unlink(const QString& src, const QString& dst);
    std::vector<TaskPtr> starts() const;
    QStringList next_ids(const QString& id, bool ok) const;
    std::vector<TaskPtr> walk_order() const;
};
using FlowPtr = std::shared_ptr<Flow>;

} // namespace hd
