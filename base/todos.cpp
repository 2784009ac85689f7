#include "base/todos.h"

#include "base/atomic_file.h"
#include "base/json_io.h"
#include "base/project_file.h"
#include "base/session.h"
#include "base/state_read.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>

namespace hd {
namespace {

// JSON's "empty" values, which count as missing here.
bool is_empty(const Json& v) {
    if (v.is_null()) return true;
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number()) return v.get<double>() == 0.0;
    if (v.is_string()) return v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return v.empty();
    return false;
}

QString as_text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return QString::number(v.get<long long>());
    if (v.is_number_float()) return QString::number(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

long long as_created(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        return std::isfinite(d) && std::fabs(d) < 9e18 ? (long long)std::trunc(d) : 0;
    }
    if (v.is_string()) {
        static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        const QString s = QString::fromStdString(v.get<std::string>());
        if (whole.match(s).hasMatch()) {
            bool ok = false;
            const long long n = s.trimmed().toLongLong(&ok);
            return ok ? n : 0;
        }
    }
    return 0;
}

Json member(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? Json() : *it;
}

Json take_list(const Json& file) {
    if (!file.is_object()) return Json::array();
    Json list = member(file, "todos");
    if (is_empty(list)) list = member(file, "issues");
    return list.is_array() ? list : Json::array();
}

} // namespace

bool is_todo_status(const QString& status) {
    for (const auto& [s, heading] : COLUMNS)
        if (status == QLatin1String(s)) return true;
    return false;
}

QString new_todo_id() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).left(12);
}

Todo Todo::make(const QString& title, const QString& body, const QString& status) {
    Todo t;
    t.title = title;
    t.body = body;
    t.status = is_todo_status(status) ? status : QString::fromLatin1(TODO);
    t.created = QDateTime::currentSecsSinceEpoch();
    t.id = new_todo_id();
    return t;
}

QString Todo::as_prompt() const {
    if (body.isEmpty()) return title;
    return (title + QStringLiteral("\n\n") + body).trimmed();
}

std::vector<Todo> load_todos(const QString& project_path) {
    const QString dir = project_dir(project_path);
    Json file;
    bool found = false;
    if (project_dir_is_link(project_path)) return {}; // never read or written through
    for (const char* name : {"todos.json", "issues.json"}) {
        // A file that parses settles it, even when it holds no list; one that does not is passed
        // over. An unreadable todos.json is kept aside first, since the next save replaces it.
        // A cloned repository may carry anything here: a FIFO, a link to /dev/zero, gigabytes.
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        ReadOptions capped;
        capped.max_bytes = PROJECT_FILE_MAX_BYTES;
        capped.leave_too_large = true; // never replaced by the board either (see save_todos)
        StateRead read =
            qstrcmp(name, "todos.json") == 0
                ? load_state_json(path, QStringLiteral("the to-do board starts without its cards"), capped)
                : read_state_json(path, capped);
        if (read.status == StateStatus::Ok) {
            file = std::move(read.value);
            found = true;
            break;
        }
    }
    std::vector<Todo> todos;
    if (!found) return todos;
    for (const Json& item : take_list(file)) {
        if (!item.is_object()) continue;
        const Json title = member(item, "title");
        if (is_empty(title)) continue;
        Todo t;
        t.title = as_text(title);
        const QString status =
            member(item, "status").is_string() ? as_text(member(item, "status")) : QString();
        if (is_todo_status(status))
            t.status = status;
        else
            t.status = is_empty(member(item, "done")) ? QString::fromLatin1(TODO) : QString::fromLatin1(DONE);
        const Json body = member(item, "body");
        t.body = is_empty(body) ? QString() : as_text(body);
        t.created = as_created(member(item, "created"));
        const Json id = member(item, "id");
        t.id = is_empty(id) ? new_todo_id() : as_text(id);
        todos.push_back(t);
    }
    return todos;
}

bool save_todos(const QString& project_path, const std::vector<Todo>& todos) {
    if (!ensure_project_dir(project_path)) return false;
    Json list = Json::array();
    for (const Todo& t : todos) {
        Json card = Json::object();
        card["title"] = t.title.toStdString();
        card["body"] = t.body.toStdString();
        card["status"] = t.status.toStdString();
        card["created"] = t.created;
        card["id"] = t.id.toStdString();
        list.push_back(card);
    }
    Json file = Json::object();
    file["version"] = 3;
    file["todos"] = list;
    const QString path = project_dir(project_path) + QStringLiteral("/todos.json");
    // A file too large to read may still be someone's list: it is never replaced by what the
    // board holds. A FIFO or a link to a device holds nothing, so a real file takes its place.
    if (read_project_file(path).status == ReadStatus::TooLarge) return false;
    return write_state_file(path, QByteArray::fromStdString(dump_json(file))).ok;
}

} // namespace hd
