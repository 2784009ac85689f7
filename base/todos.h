#pragma once
// A project's todo cards, kept in .harrowdeck/todos.json. The only way anything reads or writes
// that file: callers load the list, change their copy and save it whole.
#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace hd {

inline constexpr const char* TODO = "todo";
inline constexpr const char* DOING = "doing";
inline constexpr const char* DONE = "done";

// The board's columns in order: status and heading.
inline constexpr std::array<std::pair<const char*, const char*>, 3> COLUMNS = {{
    {"todo", "To do"},
    {"doing", "In progress"},
    {"done", "Done"},
}};

bool is_todo_status(const QString& status);
// The first 12 hex digits of a fresh random UUID.
QString new_todo_id();

struct Todo {
    QString title;
    QString body;
    QString status = QString::fromLatin1(TODO);
    long long created = 0;
    QString id;

    // A new card made now, with a fresh id.
    static Todo make(const QString& title, const QString& body = {},
                     const QString& status = QString::fromLatin1(TODO));
    // What dropping the card on a terminal types there.
    QString as_prompt() const;
};

// Never fails and never changes a file; reads todos.json, else the older issues.json.
std::vector<Todo> load_todos(const QString& project_path);
// Writes the whole list through todos.json.tmp; false when any step failed (the old file stays).
bool save_todos(const QString& project_path, const std::vector<Todo>& todos);

} // namespace hd
