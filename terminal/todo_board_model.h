#pragma once
#include "terminal/drops.h" // TODO_MIME, the drag kind a terminal types
// What the todo board does to its list, without widgets: one change at a time, each of which can
// be applied again to a list re-read from disk when someone else rewrote the file meanwhile.
#include "base/todos.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace hd {

// The drag formats of a card.
inline constexpr const char* CARD_MIME = "application/x-harrowdeck-todo-id";

inline constexpr const char* BOARD_EMPTY_TEXT = "  Nothing here yet. Press + Todo to write a card.";
inline constexpr const char* BOARD_HINT_TEXT =
    "  Drag between columns to change status, or onto a terminal to hand it to Claude.";
inline constexpr const char* BOARD_SAVE_FAILED_TEXT = "Could not write .harrowdeck/todos.json.";

// One user change to the list. Cards are found by id; `index` is where the card stood in the
// list the user saw, used first so that one of two cards sharing an id is never taken for the other.
struct TodoChange {
    enum class Kind { Add, Edit, Move, Remove };
    Kind kind = Kind::Add;
    QString id;
    int index = -1;
    Todo card;                        // Add: the new card
    QString title, body;              // Edit
    QString status;                   // Move: the column it went to
    std::optional<QString> before_id; // Move: the card it went just before; none = after the column's last

    static TodoChange add(const Todo& card);
    static TodoChange edit(const std::vector<Todo>& list, int index, const QString& title,
                           const QString& body);
    static TodoChange remove(const std::vector<Todo>& list, int index);
    // A card dropped on the column of `status` at `row` of that column as shown (-1: no row).
    // Gives none when no card has the id.
    static std::optional<TodoChange> move(const std::vector<Todo>& list, const QString& id,
                                          const QString& status, int row);
};

// Applies the change; false when its card is not in the list (nothing changed then).
bool apply_change(std::vector<Todo>& list, const TodoChange& change);

// The card's place in the list: `hint` when that card has the id, else the first with it; -1 if none.
int find_todo(const std::vector<Todo>& list, const QString& id, int hint = -1);

inline constexpr int PREVIEW_CHARS = 70;
// The one-line preview of a body: runs of white space made one space, at most PREVIEW_CHARS
// characters; a longer body is cut after a whole word and ends in "…".
QString todo_preview(const QString& body);
// A card's tooltip: the body's first 400 characters.
QString todo_tooltip(const QString& body);
// The status line under the columns.
QString board_status_text(const std::vector<Todo>& list);

// What todos.json looked like on disk, to tell whether someone else rewrote it.
struct TodoFileStamp {
    bool exists = false;
    qint64 mtime_ms = 0;
    qint64 size = 0;
    QByteArray digest;
    bool operator==(const TodoFileStamp&) const = default;
};
TodoFileStamp todo_file_stamp(const QString& project_path);

// True when todos.json (else issues.json) holds a card list the loader can take as it stands:
// a JSON object whose list is an array. A malformed or wrong-typed file is false.
bool todo_file_is_sound(const QString& project_path);

} // namespace hd
