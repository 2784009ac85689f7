// The confirmation before an agent goes to the catalog.
#include "agents/publish_dialog.h"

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

// --- Publish dialog --------------------------------------------------------------------------

PublishDialog::PublishDialog(const Agent& agent, const QString& accent, QWidget* parent) : QDialog(parent) {
    const Colors& c = colors();
    // The body is markup, so the name is escaped there; a name like a<b would otherwise be read as
    // the start of a tag.
    QVBoxLayout* column = confirmation_column(
        this, QStringLiteral("Publish %1").arg(agent.name), QSize(560, 520), accent,
        QStringLiteral(
            "<b>%1</b> will be offered to everyone using harrowdeck.<br><br>It is read by a person "
            "before anyone can install it, and it is published under your account. People who "
            "install it run these instructions on their own machines — publish only what you "
            "would be comfortable running on someone else's.")
            .arg(agent.name.toHtmlEscaped()));

    tools_label_ = new QLabel(this);
    tools_label_->setObjectName(QStringLiteral("publishTools"));
    // The tool names come from the agent, so they are shown literally instead of being tried as
    // rich text.
    tools_label_->setTextFormat(Qt::PlainText);
    tools_label_->setWordWrap(true);
    // An empty list means no restriction, not no tools, so it is spelled out.
    tools_label_->setText(QStringLiteral("Tools it declares: ") +
                          (agent.tools.isEmpty()
                               ? QStringLiteral("none declared — which means every tool the session has")
                               : agent.tools.join(QStringLiteral(", "))));
    tools_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(warning_yellow()));
    column->addWidget(tools_label_);

    auto* icon_row = new QHBoxLayout();
    icon_label_ = new QLabel(this);
    icon_label_->setObjectName(QStringLiteral("publishIcon"));
    icon_label_->setTextFormat(Qt::PlainText);
    icon_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    icon_row->addWidget(icon_label_, 1);
    QPushButton* choose = library_small_button(QStringLiteral("Choose icon…"), this);
    QPushButton* none = library_small_button(QStringLiteral("No icon"), this);
    icon_row->addWidget(choose);
    icon_row->addWidget(none);
    column->addLayout(icon_row);
    // Both buttons only connect here; choose_icon reads chooser and runner when it runs, so these
    // may be set after construction.
    connect(choose, &QPushButton::clicked, this, &PublishDialog::choose_icon);
    connect(none, &QPushButton::clicked, this, &PublishDialog::clear_icon);
    // The starting state goes through the same method as the button, so path and label agree from
    // the beginning. It needs icon_label_ to exist.
    clear_icon();

    // The helper hands the file view back through its last argument; file_view_ is null before
    // this call and is used right after it.
    file_and_buttons(this, column, QStringLiteral("This is exactly what will be sent:"), agent,
                     QStringLiteral("Send for review"), &file_view_);
    file_view_->setObjectName(QStringLiteral("publishFile"));
}

void PublishDialog::choose_icon() {
    // A chooser, when set, replaces the native dialog. Mind the argument order: it takes the
    // filter before the start folder, QFileDialog takes them the other way round.
    const QString path =
        chooser ? chooser(QStringLiteral("Choose an icon"),
                          QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"), QDir::homePath(), false)
                : QFileDialog::getOpenFileName(this, QStringLiteral("Choose an icon"), QDir::homePath(),
                                               QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
    // A cancelled dialog gives an empty path, and the icon chosen earlier stays.
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A file of exactly MAX_ICON_BYTES passes; one byte more is refused. The message shows both
    // sizes in whole KB, rounded down.
    if (info.size() > MAX_ICON_BYTES) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("That image is too large"),
            QStringLiteral("%1 is %2 KB. An icon has to be under %3 KB — it is drawn at about 46 pixels "
                           "across.")
                .arg(info.fileName())
                .arg(info.size() / 1024)
                .arg(MAX_ICON_BYTES / 1024),
            QMessageBox::Ok, this);
        // The message holds a file name, which must not be guessed to be rich text.
        box.setTextFormat(Qt::PlainText);
        // The box lives on the stack, so a runner has to be finished with it when it returns.
        runner ? runner(&box) : box.exec();
        // A refused file changes nothing: the previous choice and its label remain.
        return;
    }
    // Path and label change together and only after the checks, so the label names the icon that
    // icon_path() returns.
    icon_path_ = path;
    icon_label_->setText(QStringLiteral("Icon: ") + info.fileName());
}

void PublishDialog::clear_icon() {
    icon_path_.clear();
    icon_label_->setText(QStringLiteral("No icon — the gallery draws a letter tile."));
}

} // namespace hd::agents
