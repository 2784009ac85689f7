// The flow model: tasks, links, the graph rules and the layout entry's reading and writing.
#include "agents/flow.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <limits>

namespace hd {

namespace {

const char* const CONTEXT_HEAD = "Here is what the previous step produced:";
const char* const DEFAULT_TITLE = "Agents";

// Any JSON value as text: null as empty, a string as is, anything else in its JSON form.
QString as_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A missing key, a null value and an entry that is not an object all come back as null, so readers
// need a single test before they fall back.
Json member(const Json& obj, const char* key) {
    if (!obj.is_object()) return Json();
    auto it = obj.find(key);
    return it == obj.end() ? Json() : *it;
}

// A number's whole part (true and false as 1 and 0) or a text holding a whole number.
int as_int(const Json& value, int fallback) {
    auto clamp = [](double d) {
        // Converting NaN or a number outside the range of int is undefined, so both are dealt with
        // before the cast. 3.9 gives 3, -3.9 gives -3 and 1e12 gives the largest int.
        if (std::isnan(d)) return 0;
        d = std::trunc(d);
        if (d > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (d < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return int(d);
    };
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        // Unsigned values are also integers to the JSON library. They are read as unsigned first,
        // since one above the signed range would otherwise turn negative and clamp to the wrong
        // end.
        if (value.is_number_unsigned()) return clamp(double(value.get<unsigned long long>()));
        return clamp(double(value.get<long long>()));
    }
    if (value.is_number()) return clamp(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        // Only a whole number counts as text: " 42 " gives 42, while "4.5" gives the fallback,
        // although the bare number 4.5 gives 4.
        const long long n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return clamp(double(n));
    }
    return fallback;
}

QString clip_label(const QString& line) {
    // A line of 28 characters stays whole; one of 29 becomes its first 27 plus the ellipsis, so
    // the result never exceeds 28.
    if (line.size() <= 28) return line;
    return line.left(27) + QStringLiteral("…");
}

} // namespace

QString new_id() {
    // The first group of a UUID is 8 digits long, so the cut falls before the first dash. So short
    // an id can repeat, which is why add_task() and Flow::from_dict() draw again on a clash.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

QString prompt_text(const Json& value) {
    if (value.is_null()) return {};
    // The counterpart of Task::to_dict(), which writes a prompt of several lines as an array. A
    // null item becomes an empty line.
    if (value.is_array()) {
        QStringList lines;
        for (const Json& item : value)
            lines << as_text(item);
        return lines.join(QLatin1Char('\n'));
    }
    return as_text(value);
}

bool is_when(const QString& when) {
    for (const char* w : WHENS)
        if (when == QLatin1String(w)) return true;
    return false;
}

// ---- Task ----

QString Task::label() const {
    const QString t = title.trimmed();
    if (!t.isEmpty()) return t;
    const QString a = agent.trimmed();
    if (!a.isEmpty()) return a;
    // Blank lines and lines starting with # are passed over: "# Goal", "", "Fix the tests" gives
    // "Fix the tests". A prompt with nothing else falls through to the fixed word.
    for (const QString& line : prompt.split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.isEmpty() || l.startsWith(QLatin1Char('#'))) continue;
        return clip_label(l);
    }
    return QStringLiteral("task");
}

QString Task::resolved_prompt(const QStringList& results) const {
    // Blank results are dropped first, so no separator stands next to nothing: "a", " ", "b" join
    // as a and b with one rule between them.
    QStringList kept;
    for (const QString& r : results) {
        const QString t = r.trimmed();
        if (!t.isEmpty()) kept << t;
    }
    const QString joined = kept.join(QStringLiteral("\n\n---\n\n"));
    const QString token = QString::fromLatin1(INPUT_TOKEN);
    // A prompt that names the token decides where the results go, so no heading is added. With
    // context off the token is still removed, or the agent would receive it literally.
    if (prompt.contains(token)) {
        QString out = prompt;
        out.replace(token, context ? joined : QString());
        return out.trimmed();
    }
    if (context && !joined.isEmpty())
        return prompt.trimmed() + QStringLiteral("\n\n") + QString::fromLatin1(CONTEXT_HEAD) +
               QStringLiteral("\n\n") + joined;
    return prompt.trimmed();
}

Task Task::from_dict(const Json& entry) {
    Task t;
    const QString id = as_text(member(entry, "id"));
    // Without an id in the entry, the fresh one from the member initialiser stays.
    if (!id.isEmpty()) t.id = id;
    t.title = as_text(member(entry, "title"));
    t.agent = as_text(member(entry, "agent"));
    t.prompt = prompt_text(member(entry, "prompt"));
    // "ask" is read as another key for the prompt, when "prompt" is missing or empty.
    if (t.prompt.isEmpty()) t.prompt = prompt_text(member(entry, "ask"));
    // Missing or unreadable numbers take the default, and the rest are forced into range: an x of
    // -5 becomes 0 and a w of 50 becomes TASK_MIN_W, 200.
    t.x = std::clamp(as_int(member(entry, "x"), 40), 0, TASK_MAX_POS);
    t.y = std::clamp(as_int(member(entry, "y"), 40), 0, TASK_MAX_POS);
    t.w = std::clamp(as_int(member(entry, "w"), TASK_W), TASK_MIN_W, TASK_MAX_W);
    t.h = std::clamp(as_int(member(entry, "h"), TASK_H), TASK_MIN_H, TASK_MAX_H);
    t.cwd = as_text(member(entry, "cwd"));
    t.model = as_text(member(entry, "model"));
    const Json context = member(entry, "context");
    // Only a literal false turns context off; a missing key, null or the text "false" leaves it
    // on. to_dict() relies on this by writing the key only when it is off.
    t.context = !(context.is_boolean() && !context.get<bool>());
    return t;
}

Json Task::to_dict() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["title"] = title.toStdString();
    out["agent"] = agent.toStdString();
    // One array item per line, empty ones included, so prompt_text() joins them back into the same
    // text, even with a line feed at the end.
    if (prompt.contains(QLatin1Char('\n'))) {
        Json lines = Json::array();
        for (const QString& line : prompt.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        out["prompt"] = std::move(lines);
    } else {
        out["prompt"] = prompt.toStdString();
    }
    out["x"] = x;
    out["y"] = y;
    out["w"] = w;
    out["h"] = h;
    // The optional keys are written only when they differ from what from_dict() assumes.
    // cwd_from_user is not written, so that permission ends with the session.
    if (!cwd.isEmpty()) out["cwd"] = cwd.toStdString();
    if (!model.isEmpty()) out["model"] = model.toStdString();
    if (!context) out["context"] = false;
    return out;
}

// ---- Link ----

Link Link::from_dict(const Json& entry) {
    Link l;
    Json from = member(entry, "from");
    if (from.is_null()) from = member(entry, "src");
    Json to = member(entry, "to");
    if (to.is_null()) to = member(entry, "dst");
    l.src = as_text(from);
    l.dst = as_text(to);
    const QString when = as_text(member(entry, "when")).trimmed().toLower();
    // Case and surrounding blanks are forgiven, so " Always " is accepted; an unknown or missing
    // condition becomes "success".
    l.when = is_when(when) ? when : QStringLiteral("success");
    return l;
}

Json Link::to_dict() const {
    return Json{{"from", src.toStdString()}, {"to", dst.toStdString()}, {"when", when.toStdString()}};
}

// ---- Flow ----

Flow::Flow(const QString& t, bool u)
    : title(t.isEmpty() ? QString::fromLatin1(DEFAULT_TITLE) : t), unsupervised(u) {}

std::shared_ptr<Flow> Flow::from_dict(const Json& entry) {
    auto flow = std::make_shared<Flow>();
    const QString title = as_text(member(entry, "title"));
    flow->title = title.trimmed().isEmpty() ? QString::fromLatin1(DEFAULT_TITLE) : title;
    const Json unsupervised = member(entry, "unsupervised");
    // Strict on purpose of the default: only a literal true switches this on, while 1 or "true"
    // leaves it off.
    flow->unsupervised = unsupervised.is_boolean() && unsupervised.get<bool>();

    Json tasks = member(entry, "tasks");
    if (tasks.is_null()) tasks = member(entry, "steps");
    QSet<QString> used;
    if (tasks.is_array()) {
        // First pass: ids as written; a repeat is redrawn in the second pass so that the first task
        // with an id keeps it, whatever ids come later.
        std::vector<Task> read;
        for (const Json& item : tasks)
            if (item.is_object()) read.push_back(Task::from_dict(item));
        for (Task& t : read) {
            // A repeated id is drawn again until it is free. Links naming that id therefore belong
            // to the first task that had it.
            while (used.contains(t.id))
                t.id = new_id();
            used.insert(t.id);
            flow->tasks.push_back(std::make_shared<Task>(std::move(t)));
        }
    }
    const Json links = member(entry, "links");
    if (links.is_array()) {
        // The same rules as `link`, with the ids, the links taken and the successor table kept
        // as they grow, so a large flow reads in time proportional to its size.
        QHash<QString, QStringList> next;
        QSet<std::pair<QString, QString>> taken;
        auto reaches = [&next](const QString& from, const QString& to) {
            QSet<QString> seen;
            QStringList stack = next.value(from);
            while (!stack.isEmpty()) {
                const QString id = stack.takeLast();
                if (id == to) return true;
                if (seen.contains(id)) continue;
                seen.insert(id);
                stack << next.value(id);
            }
            return false;
        };
        for (const Json& item : links) {
            if (!item.is_object()) continue;
            const Link l = Link::from_dict(item);
            // Links from a task to itself or naming an unknown id are dropped, and the rest of the
            // flow still loads.
            if (l.src == l.dst || !used.contains(l.src) || !used.contains(l.dst)) continue;
            // Reaching the source from the target means the link would close a circle: after a to
            // b and b to c, a link c to a finds c from a and is dropped. Which link of a circle is
            // lost thus depends on their order.
            if (taken.contains({l.src, l.dst}) || reaches(l.dst, l.src)) continue;
            taken.insert({l.src, l.dst});
            next[l.src] << l.dst;
            flow->links.push_back(Link{l.src, l.dst, is_when(l.when) ? l.when : QStringLiteral("success")});
        }
    }
    return flow;
}

Json Flow::to_dict() const {
    Json out = Json::object();
    out["title"] = (title.isEmpty() ? QString::fromLatin1(DEFAULT_TITLE) : title).toStdString();
    Json ts = Json::array();
    for (const TaskPtr& t : tasks)
        ts.push_back(t->to_dict());
    out["tasks"] = std::move(ts);
    Json ls = Json::array();
    for (const Link& l : links)
        ls.push_back(l.to_dict());
    out["links"] = std::move(ls);
    if (unsupervised) out["unsupervised"] = true;
    return out;
}

TaskPtr Flow::task(const QString& id) const {
    for (const TaskPtr& t : tasks)
        if (t->id == id) return t;
    return nullptr;
}

TaskPtr Flow::add_task(const QString& t, const QString& agent, const QString& prompt, int x, int y) {
    auto task = std::make_shared<Task>();
    // The parameter list and the local variable leave the name task to the new object, hence
    // this-> for the lookup. The id is settled before the task joins the list, or it would find
    // itself.
    while (this->task(task->id))
        task->id = new_id();
    task->title = t;
    task->agent = agent;
    task->prompt = prompt;
    task->x = x;
    task->y = y;
    tasks.push_back(task);
    return task;
}

bool Flow::remove_task(const QString& id) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const TaskPtr& t) { return t->id == id; });
    if (it == tasks.end()) return false;
    tasks.erase(it);
    // The links go with the task. One left behind would make its target count as entered in
    // starts(), although nothing could ever lead to it.
    std::erase_if(links, [&](const Link& l) { return l.src == id || l.dst == id; });
    return true;
}

QStringList Flow::agent_names() const {
    QStringList out;
    for (const TaskPtr& t : tasks)
        if (!t->agent.isEmpty() && !out.contains(t->agent)) out << t->agent;
    return out;
}

std::vector<Link> Flow::outgoing(const QString& id) const {
    std::vector<Link> out;
    for (const Link& l : links)
        if (l.src == id) out.push_back(l);
    return out;
}

std::vector<Link> Flow::incoming(const QString& id) const {
    std::vector<Link> out;
    for (const Link& l : links)
        if (l.dst == id) out.push_back(l);
    return out;
}

// The pointer goes into the links vector, so it holds only until a link is added or removed.
const Link* Flow::find_link(const QString& src, const QString& dst) const {
    for (const Link& l : links)
        if (l.src == src && l.dst == dst) return &l;
    return nullptr;
}

Link* Flow::find_link(const QString& src, const QString& dst) {
    for (Link& l : links)
        if (l.src == src && l.dst == dst) return &l;
    return nullptr;
}

bool Flow::reaches(const QString& src, const QString& dst) const {
    // A task does not count as reaching itself; can_link() tests that case separately.
    if (src == dst) return false;
    // One pass over the links builds the successor table, so a drag asking on every pointer move
    // costs one linear scan plus a depth-first search, whatever the flow's size.
    QHash<QString, QStringList> next;
    next.reserve(qsizetype(links.size()));
    for (const Link& l : links)
        next[l.src] << l.dst;
    QSet<QString> seen;
    QStringList stack = next.value(src);
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        if (id == dst) return true;
        // Branches that meet again would otherwise be followed once per path, and a circle in
        // links would never end.
        if (seen.contains(id)) continue;
        seen.insert(id);
        stack << next.value(id);
    }
    return false;
}

bool Flow::can_link(const QString& src, const QString& dst) const {
    if (src == dst) return false;
    if (!task(src) || !task(dst)) return false;
    if (find_link(src, dst)) return false;
    // The new link would run from src to dst, so a path already leading from dst back to src would
    // close a circle.
    return !reaches(dst, src);
}

const Link* Flow::link(const QString& src, const QString& dst, const QString& when) {
    if (!can_link(src, dst)) return nullptr;
    links.push_back(Link{src, dst, is_when(when) ? when : QStringLiteral("success")});
    // Points at the vector's last element and is valid only until links changes again.
    return &links.back();
}

bool Flow::unlink(const QString& src, const QString& dst) {
    auto it =
        std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.src == src && l.dst == dst; });
    if (it == links.end()) return false;
    links.erase(it);
    return true;
}

std::vector<TaskPtr> Flow::starts() const {
    // A link of whatever condition counts, so a task entered only on failure is not a start.
    QSet<QString> entered;
    for (const Link& l : links)
        entered.insert(l.dst);
    std::vector<TaskPtr> out;
    for (const TaskPtr& t : tasks)
        if (!entered.contains(t->id)) out.push_back(t);
    return out;
}

QStringList Flow::next_ids(const QString& id, bool ok) const {
    QStringList out;
    for (const Link& l : links) {
        if (l.src != id) continue;
        // After a success the "success" and "always" links are followed, after a failure the
        // "failure" and "always" ones.
        if (l.when == QLatin1String("always") || l.when == QLatin1String(ok ? "success" : "failure"))
            out << l.dst;
    }
    return out;
}

std::vector<TaskPtr> Flow::walk_order() const {
    std::vector<TaskPtr> out;
    QSet<QString> listed;
    std::vector<TaskPtr> start = starts();
    QStringList stack;
    // The stack is read from its end, so pushing in reverse makes the first start come out first.
    // The outgoing links below are reversed for the same reason.
    for (auto it = start.rbegin(); it != start.rend(); ++it)
        stack << (*it)->id;
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        if (listed.contains(id)) continue;
        const TaskPtr t = task(id);
        if (!t) continue;
        bool waiting = false;
        for (const Link& l : links)
            if (l.dst == id && !listed.contains(l.src)) {
                waiting = true;
                break;
            }
        // A task waits until all its sources are listed and may be dropped here, since its last
        // source pushes it again. With a to b and c, and both to d: a, b, then d is dropped, then
        // c, then d, giving a, b, c, d.
        if (waiting) continue;
        listed.insert(id);
        out.push_back(t);
        const std::vector<Link> outs = outgoing(id);
        for (auto it = outs.rbegin(); it != outs.rend(); ++it)
            stack << it->dst;
    }
    // Tasks in a circle are never free of waiting. They are added in list order, so the result
    // holds every task of the flow.
    for (const TaskPtr& t : tasks)
        if (!listed.contains(t->id)) out.push_back(t);
    return out;
}

} // namespace hd
