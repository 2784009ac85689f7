#pragma once
// The popup under a terminal pane's context readout: what the pane's session transcript tells
// about the context in use. Fed by its terminal panel; reads no file.
#include "agent_cli/claude_status.h"

#include <QFrame>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace hd {

class ContextPopup : public QFrame {
    Q_OBJECT
  public:
    explicit ContextPopup(QWidget* parent = nullptr);

    // Fills the popup for one pane: its usage (or none), whether claude runs under its shell,
    // and the project's name.
    void show_usage(const std::optional<Usage>& usage, bool running, const QString& project);

    QLabel* model_label() const { return model_; }
    QLabel* headline_label() const { return headline_; }
    QProgressBar* bar() const { return bar_; }
    // The rows shown, as (label, value) texts.
    std::vector<std::pair<QString, QString>> row_texts() const;

  private:
    QLabel* model_;
    QLabel* headline_;
    QProgressBar* bar_;
    QVBoxLayout* rows_;
};

} // namespace hd
