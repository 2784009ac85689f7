// A downloaded agent shown for review before it is written.
#include "agents/review_dialog.h"

#include "agents/library_common.h"

#include "base/palette.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hd::agents {

// --- Review of a download --------------------------------------------------------------------

ReviewDialog::ReviewDialog(const Agent& agent, const QString& scope_text, const QString& accent,
                           QWidget* parent)
    : QDialog(parent) {
    const Colors& c = colors();
    // Name and scope are both escaped because the body is markup. They go in through one arg call,
    // which fills both places in a single pass, so a %2 inside the name is not taken for a
    // placeholder.
    QVBoxLayout* column = confirmation_column(
        this, QStringLiteral("Add %1?").arg(agent.name), QSize(600, 560), accent,
        QStringLiteral("<b>%1</b> arrived from the server. Read it before it goes into %2: Claude Code runs "
                       "these instructions on this machine with the tools below.")
            .arg(agent.name.toHtmlEscaped(), scope_text.toHtmlEscaped()));

    QStringList facts;
    // No declared tools means every tool, and no model means it is inherited; both are put in
    // words so that an empty value is not read as harmless.
    facts << QStringLiteral("Tools: ") + (agent.tools.isEmpty()
                                              ? QStringLiteral("none declared — every tool the session has")
                                              : agent.tools.join(QStringLiteral(", ")));
    facts << QStringLiteral("Model: ") + (agent.model.isEmpty() ? QStringLiteral("inherit") : agent.model);
    if (!agent.extra.empty()) {
        QStringList keys;
        // Line breaks in a value are folded to spaces, so one key cannot pass for several facts,
        // and a 300-character value shows its first 120.
        for (const auto& [key, value] : agent.extra)
            keys << key + QStringLiteral(": ") + value.simplified().left(120);
        facts << QStringLiteral("Other keys: ") + keys.join(QStringLiteral("; "));
    }
    facts_label_ = new QLabel(facts.join(QLatin1Char('\n')), this);
    facts_label_->setObjectName(QStringLiteral("reviewFacts"));
    // These texts come from the download, so they are shown literally; plain text also keeps the
    // newlines that separate the facts.
    facts_label_->setTextFormat(Qt::PlainText);
    facts_label_->setWordWrap(true);
    facts_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT));
    column->addWidget(facts_label_);

    // Risky keys come first, then the agent's own warnings.
    QStringList notes = risky_keys(agent) + agent.warnings();
    QStringList lines;
    for (const QString& n : notes)
        lines << QStringLiteral("⚠  ") + n;
    warnings_label_ = new QLabel(lines.join(QLatin1Char('\n')), this);
    warnings_label_->setObjectName(QStringLiteral("reviewWarnings"));
    warnings_label_->setTextFormat(Qt::PlainText);
    warnings_label_->setWordWrap(true);
    warnings_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(warning_yellow()));
    // A hidden label takes no room in the column, so an agent without notes leaves no gap.
    warnings_label_->setVisible(!notes.isEmpty());
    column->addWidget(warnings_label_);

    // The helper returns the confirming button and fills file_view_, so both can be named only
    // after it.
    add_button_ = file_and_buttons(this, column, QStringLiteral("This is exactly what will be written:"),
                                   agent, QStringLiteral("Add it"), &file_view_);
    add_button_->setObjectName(QStringLiteral("reviewAdd"));
    file_view_->setObjectName(QStringLiteral("reviewFile"));
}

} // namespace hd::agents
