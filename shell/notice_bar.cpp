/*
 * Shows a column of notices that the user can dismiss one by one. The vertical layout is the only
 * list of them: each row widget carries its text, and a key if it has one, as dynamic properties
 * that are read back from there. Adding a row shows the frame and removing the last one hides it.
 * Additions, replaced texts and removals each emit changed().
 */
#include "shell/notice_bar.h"

#include "base/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace hd {
namespace {
constexpr const char* TEXT_PROPERTY = "noticeText";
constexpr const char* KEY_PROPERTY = "noticeKey";
} // namespace

NoticeBar::NoticeBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("noticeBar"));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(10, 4, 6, 4);
    rows_->setSpacing(2);
    hide();
    restyle();
}

// Nothing is compared with the rows already there, so the same text added twice gives two lines;
// put() is the way to avoid that.
void NoticeBar::add(const QString& text) {
    auto* row = new QWidget(this);
    row->setProperty(TEXT_PROPERTY, text);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* mark = new QLabel(QStringLiteral("⚠"), row);
    mark->setObjectName(QStringLiteral("noticeMark"));
    mark->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(row);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setTextFormat(Qt::PlainText); // paths and reasons come from outside
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse); // the copy's path can be copied
    auto* close = new QToolButton(row);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Dismiss"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, [this, row] { remove_row(row); });
    line->addWidget(mark);
    line->addWidget(label, 1);
    line->addWidget(close, 0, Qt::AlignTop);
    rows_->addWidget(row);
    show();
    emit changed(this);
}

void NoticeBar::put(const QString& key, const QString& text) {
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* row = rows_->itemAt(i)->widget();
        // Rows made by add() alone have no key and read as an empty string. A key must therefore
        // not be empty, or it would match the first of them.
        if (!row || row->property(KEY_PROPERTY).toString() != key) continue;
        row->setProperty(TEXT_PROPERTY, text);
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("noticeText"))) label->setText(text);
        emit changed(this);
        return;
    }
    add(text);
    // add() appends, so the last row is the new one. Its changed() signal has already gone out by
    // now, so a slot on it must not add or remove rows.
    if (QWidget* row = rows_->itemAt(rows_->count() - 1)->widget()) row->setProperty(KEY_PROPERTY, key);
}

void NoticeBar::remove_row(QWidget* row) {
    // Taken out of the layout at once, so the count and messages() are right while the widget
    // still awaits deletion. That is deferred because the click comes from a button inside this
    // very row.
    rows_->removeWidget(row);
    row->hide();
    row->deleteLater();
    if (rows_->count() == 0) hide();
    emit changed(this);
}

QStringList NoticeBar::messages() const {
    QStringList out;
    for (int i = 0; i < rows_->count(); ++i)
        if (QWidget* row = rows_->itemAt(i)->widget()) out << row->property(TEXT_PROPERTY).toString();
    return out;
}

// Colours are copied into the style sheet as text, so a palette change shows only after another
// call.
void NoticeBar::restyle() {
    const Colors& c = colors();
    QString yellow = TERMINAL_THEME.value(QStringLiteral("yellow"));
    if (yellow.isEmpty()) yellow = QStringLiteral("#facc15");
    setStyleSheet(QStringLiteral("QFrame#noticeBar { background: %1; border-bottom: 1px solid %2; }"
                                 "QLabel#noticeMark { color: %3; font-size: 12px; background: transparent; }"
                                 "QLabel#noticeText { color: %4; font-size: 12px; background: transparent; }"
                                 "QToolButton { color: %5; border: none; padding: 0 4px; }"
                                 "QToolButton:hover { color: %4; }")
                      .arg(c.SURFACE_CHROME, c.BORDER, yellow, c.TEXT, c.TEXT_DIM));
}

} // namespace hd
