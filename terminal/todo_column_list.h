#pragma once
// One column of the todo board: a list of card rows that starts drags carrying the card's id and
// prompt, and takes drops of cards only.
#include "base/todos.h"

#include <QListWidget>

class QMimeData;

namespace hd {

class TodoCardWidget;

class TodoColumnList : public QListWidget {
    Q_OBJECT
  public:
    // Item data: the card's id and its place in the board's list.
    static constexpr int ID_ROLE = Qt::UserRole;
    static constexpr int INDEX_ROLE = Qt::UserRole + 1;
    static constexpr int PROMPT_ROLE = Qt::UserRole + 2;

    TodoColumnList(const QString& status, QWidget* parent = nullptr);
    QString status() const { return status_; }

    void add_card(const Todo& todo, int list_index);
    TodoCardWidget* card_widget(int row) const;
    // The card's place in the board's list, or -1.
    int list_index(int row) const;
    // What dragging the card of `row` carries: its id, and its prompt twice (for terminals and
    // for anything else that takes text).
    QMimeData* drag_data(int row) const;
    void restyle();

  signals:
    void cardDropped(const QString& id, const QString& status, int row);
    void removeRequested();

  protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void startDrag(Qt::DropActions supported) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit_rows();

    QString status_;
};

} // namespace hd
