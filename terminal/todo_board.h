#pragma once
// The floating todo board of the project shown: three columns of cards that are dragged between
// columns to change their status, or onto a terminal to type them there as a prompt.
#include "base/floating.h"
#include "terminal/todo_board_model.h"

#include <array>
#include <optional>

class QLabel;
class QPushButton;

namespace hd {

class TodoColumnList;

class TodoBoard : public FloatingPanel {
    Q_OBJECT
  public:
    static constexpr const char* DEFAULT_ACCENT = "#8b8b93";

    explicit TodoBoard(QWidget* parent = nullptr);

    // Points the board at a project and (re-)reads its cards.
    void load_project(const QString& name, const QString& path,
                      const QString& accent = QString::fromLatin1(DEFAULT_ACCENT));
    // Writes a new card through the dialog (nothing before a project is loaded).
    void add_todo();
    // Removes the selected card of the column that has the keyboard focus.
    void remove_selected();
    void restyle();
    // Shown and raised with the keyboard in its first column, so Escape closes it again and
    // gives the keyboard back.
    void show_panel() override;

    const std::vector<Todo>& todos() const { return todos_; }
    std::optional<QString> project_path() const { return path_; }
    TodoColumnList* column(const QString& status) const;
    QLabel* count_label(const QString& status) const;
    QLabel* heading_label(const QString& status) const;
    QLabel* status_label() const { return status_; }
    QLabel* name_label() const { return name_; }
    QLabel* dot_label() const { return dot_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* close_button() const { return close_; }

    // The column tint of a status: "todo" follows the theme's muted text.
    static QString column_tint(const QString& status);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void commit(const TodoChange& change);
    void draw();
    void edit_card(int index);
    void card_dropped(const QString& id, const QString& status, int row);
    int column_of(const QString& status) const;

    std::optional<QString> path_;
    QString name_text_;
    QString accent_ = QString::fromLatin1(DEFAULT_ACCENT);
    std::vector<Todo> todos_;
    TodoFileStamp stamp_;

    QFrame* header_frame_;
    QLabel* dot_;
    QLabel* name_;
    QPushButton* add_;
    QPushButton* close_;
    std::array<TodoColumnList*, 3> lists_{};
    std::array<QLabel*, 3> headings_{};
    std::array<QLabel*, 3> counts_{};
    QLabel* status_;
};

} // namespace hd
