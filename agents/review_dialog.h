#pragma once
// A downloaded agent shown before it is written: its file, tools, model, extra keys and warnings.
#include "agents/agent.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace hd::agents {

class ReviewDialog : public QDialog {
    Q_OBJECT
  public:
    ReviewDialog(const Agent& agent, const QString& scope_text, const QString& accent,
                 QWidget* parent = nullptr);

  private:
    // Its parts, named for tests: reviewWarnings, reviewFacts, reviewFile and reviewAdd.
    QLabel* warnings_label_ = nullptr;
    QLabel* facts_label_ = nullptr;
    QPlainTextEdit* file_view_ = nullptr;
    QPushButton* add_button_ = nullptr;
};

} // namespace hd::agents
