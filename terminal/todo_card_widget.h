#pragma once
// A todo card as its board row shows it.
#include "base/elided_label.h"
#include "base/todos.h"

#include <QFrame>

class QLabel;

namespace hd {

// The widget a card row shows: the title and a one-line preview of the body.
class TodoCardWidget : public QFrame {
    Q_OBJECT
  public:
    TodoCardWidget(const Todo& todo, QWidget* parent = nullptr);
    QLabel* title_label() const { return title_; }
    ElidedLabel* preview_label() const { return preview_; }

  private:
    QLabel* title_;
    ElidedLabel* preview_ = nullptr;
};

} // namespace hd
