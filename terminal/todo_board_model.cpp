#include "terminal/todo_board_model.h"

#include "base/json_io.h"
#include "base/project_file.h"
#include "base/session.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace hd {

TodoChange TodoChange::add(const Todo& card) {
    TodoChange c;
    c.kind = Kind::Add;
    c.id = card.id;
    c.card = card;
    return c;
}

// The index must belong to the list passed here, since the card's id is read from that place.
TodoChange TodoChange::edit(const std::vector<Todo>& list, int index, const QString& title,
                            const QString& body) {
    TodoChange c;
    c.kind = Kind::Edit;
    c.index = index;
    if (index >= 0 && index < int(list.size())) c.id = list[size_t(index)].id;
    c.title = title;
    c.body = body;
    return c;
}

TodoChange TodoChange::remove(const std::vector<Todo>& list, int index) {
    TodoChange c;
    c.kind = Kind::Remove;
    c.index = index;
    if (index >= 0 && index < int(list.size())) c.id = list[size_t(index)].id;
    return c;
}

// Stores the card to insert before, not the row, so the place still holds if the list is reordered
// on disk. With A, B, C in a column and A dropped at row 1, the others count B as 0 and C as 1, so
// A goes before C and ends up second. A row of -1 or past the last card leaves before_id unset.
std::optional<TodoChange> TodoChange::move(const std::vector<Todo>& list, const QString& id,
                                           const QString& status, int row) {
    const int at = find_todo(list, id);
    if (at < 0) return std::nullopt;
    TodoChange c;
    c.kind = Kind::Move;
    c.id = id;
    c.index = at;
    c.status = status;
    // The row counts the column as shown; the place is taken among the column's other cards.
    int seen = 0;
    for (int i = 0; i < int(list.size()); ++i) {
        if (i == at || list[size_t(i)].status != status) continue;
        if (row >= 0 && seen == row) {
            c.before_id = list[size_t(i)].id;
            break;
        }
        ++seen;
    }
    return c;
}

int find_todo(const std::vector<Todo>& list, const QString& id, int hint) {
    if (hint >= 0 && hint < int(list.size()) && list[size_t(hint)].id == id) return hint;
    for (int i = 0; i < int(list.size()); ++i)
        if (list[size_t(i)].id == id) return i;
    return -1;
}

bool apply_change(std::vector<Todo>& list, const TodoChange& change) {
    using Kind = TodoChange::Kind;
    if (change.kind == Kind::Add) {
        // A card whose id is already there is refused, so applying the same addition twice cannot
        // double it.
        if (find_todo(list, change.card.id) >= 0) return false;
        list.push_back(change.card);
        return true;
    }
    const int at = find_todo(list, change.id, change.index);
    if (at < 0) return false;
    switch (change.kind) {
    case Kind::Edit:
        list[size_t(at)].title = change.title;
        list[size_t(at)].body = change.body;
        return true;
    case Kind::Remove:
        list.erase(list.begin() + at);
        return true;
    case Kind::Move: {
        // The card is copied and erased before the search, so the places found below are those of
        // the shortened list and can be used for the insert directly.
        Todo card = list[size_t(at)];
        card.status = change.status;
        list.erase(list.begin() + at);
        int insert_at = -1;
        int last_of_status = -1;
        for (int i = 0; i < int(list.size()); ++i) {
            if (list[size_t(i)].status != change.status) continue;
            // The neighbour counts only while it is still in the target column; otherwise the card
            // goes after the column's last one.
            if (change.before_id && insert_at < 0 && list[size_t(i)].id == *change.before_id) insert_at = i;
            last_of_status = i;
        }
        if (insert_at < 0) insert_at = last_of_status >= 0 ? last_of_status + 1 : int(list.size());
        list.insert(list.begin() + insert_at, card);
        return true;
    }
    case Kind::Add:
        break;
    }
    return false;
}

QString todo_preview(const QString& body) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = body;
    text.replace(spaces, QStringLiteral(" "));
    if (text.size() <= PREVIEW_CHARS) return text;
    // Cut at the last word that fits, never inside one, and say that more follows.
    QString cut = text.left(PREVIEW_CHARS - 1);
    const int space = int(cut.lastIndexOf(QLatin1Char(' ')));
    // A space at position 35 or earlier is passed over, since cutting there would leave too
    // little; a long unbroken address is cut at 69 characters instead.
    if (space > PREVIEW_CHARS / 2) cut.truncate(space);
    return cut.trimmed() + QStringLiteral("…");
}

QString todo_tooltip(const QString& body) {
    return body.left(400);
}

QString board_status_text(const std::vector<Todo>& list) {
    return QString::fromUtf8(list.empty() ? BOARD_EMPTY_TEXT : BOARD_HINT_TEXT);
}

// A missing or unreadable file gives the default stamp, so these two states compare equal. The
// digest catches a rewrite that leaves size and time the same.
TodoFileStamp todo_file_stamp(const QString& project_path) {
    TodoFileStamp stamp;
    const QString path = project_dir(project_path) + QStringLiteral("/todos.json");
    const FileRead file = read_project_file(path);
    if (file.status != ReadStatus::Ok || !file.stamp) return stamp;
    stamp.exists = true;
    stamp.mtime_ms = file.stamp->mtime_ns / 1000000;
    stamp.size = file.stamp->size;
    stamp.digest = QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256);
    return stamp;
}

bool todo_file_is_sound(const QString& project_path) {
    const QString dir = project_dir(project_path);
    bool any_exists = false;
    for (const char* name : {"todos.json", "issues.json"}) {
        const FileRead read = read_project_file(dir + QLatin1Char('/') + QLatin1String(name));
        if (read.status == ReadStatus::Missing) continue;
        any_exists = true;
        if (read.status != ReadStatus::Ok) continue;
        const QByteArray& bytes = read.bytes;
        const std::optional<Json> parsed =
            try_parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (!parsed) continue;
        const Json& file = *parsed;
        if (!file.is_object()) return false;
        const auto todos = file.find("todos");
        if (todos != file.end() && todos->is_array()) return true;
        const bool todos_blank = todos == file.end() || todos->is_null() ||
                                 (todos->is_boolean() && !todos->get<bool>()) ||
                                 (todos->is_number() && todos->get<double>() == 0.0) ||
                                 (todos->is_string() && todos->get<std::string>().empty()) ||
                                 (todos->is_object() && todos->empty());
        const auto issues = file.find("issues");
        return todos_blank && issues != file.end() && issues->is_array();
    }
    // Reached when neither file could be parsed. Two missing files are sound, as a project without
    // cards; one that exists but cannot be read is not.
    return !any_exists;
}

} // namespace hd
