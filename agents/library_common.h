#pragma once
// What the agent library's window, detail pane and confirmations share: the hooks through which
// tests answer its dialogs, the words and marks of a submission's status, the review notes about
// an agent's keys, the buttons' look, and the frame and foot of the two confirmations.
#include "agents/agent.h"
#include "base/json_io.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace hd::agents {

// Asks for a file: the dialog's title, its filter, the folder or proposed path to start at, and
// whether it saves (else opens). "" when nothing was chosen.
using FileChooser =
    std::function<QString(const QString& title, const QString& filter, const QString& start, bool save)>;
// Runs a modal dialog (message boxes included) and gives its result; tests answer through this.
using DialogRunner = std::function<int(QDialog* dialog)>;

// Status words and tree marks of a submission.
QString status_word(const QString& status);
QString status_mark(const QString& status);
// The plain text shown in place of a submission's instructions.
QString submission_report(const Json& submission);
// The look of the library's small buttons.
QString library_button_style(const QString& accent);
// Sentences about frontmatter keys of an agent that change what it may do or run commands.
// With `with_tools`, also what its tool list allows (every tool, or Bash).
QStringList risky_keys(const Agent& agent, bool with_tools = true);

// The yellow of warnings, from the terminal theme.
QString warning_yellow();
QPushButton* library_small_button(const QString& text, QWidget* parent);
// The frame both confirmations share: title, size, colours and a column whose first line is
// `intro` (rich text). Returns the column.
QVBoxLayout* confirmation_column(QDialog* dialog, const QString& title, QSize size, const QString& accent,
                                 const QString& intro);
// The foot both confirmations share: `caption` over the agent's file as it stands, then Cancel
// and the button that accepts, which is returned.
QPushButton* file_and_buttons(QDialog* dialog, QVBoxLayout* column, const QString& caption,
                              const Agent& agent, const QString& accept_text, QPlainTextEdit** file_view);

} // namespace hd::agents
