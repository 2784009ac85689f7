/*
 * Builds the popup's fixed parts once in the constructor and refills them on each show_usage()
 * call. context_rows() turns the usage, the running flag and the project name into finished texts
 * and a bar value, so the code here only lays them out. The rows are thrown away and rebuilt every
 * time, and row_texts() reads them back from the live widgets through the object names
 * show_usage() gives the labels.
 */
#include "terminal/context_popup.h"

#include "base/palette.h"
#include "terminal/usage_panel_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace hd {

ContextPopup::ContextPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("ContextPopup"));
    setFixedWidth(250);
    const Colors& c = colors();
    // The object-name selector keeps the border on the frame itself; an unscoped rule would
    // cascade to the child widgets as well.
    setStyleSheet(QStringLiteral("#ContextPopup { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                 "#ContextPopup QLabel { background: transparent; }")
                      .arg(c.SURFACE_SIDEBAR, c.BORDER));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    model_ = new QLabel(this);
    model_->setStyleSheet(QStringLiteral("color: %1; font-size: 9px; font-weight: 700; letter-spacing: 1px;")
                              .arg(QString::fromLatin1(CLAUDE_ACCENT)));
    headline_ = new QLabel(this);
    headline_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(c.TEXT));
    bar_ = new QProgressBar(this);
    // QProgressBar ignores a setValue() outside its range, so a value below 0 or above 100 would
    // leave the bar as it was.
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                            .arg(c.SURFACE_TERM, QString::fromLatin1(CLAUDE_ACCENT)));
    column->addWidget(model_);
    column->addWidget(headline_);
    column->addWidget(bar_);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(3);
    column->addLayout(rows_);
}

void ContextPopup::show_usage(const std::optional<Usage>& usage, bool running, const QString& project) {
    // takeAt() only detaches the item, so both it and its widget are deleted here, the widget
    // first because it is reached through the item. Left alive, the old rows would remain children
    // of the popup and stay on screen. Deleting a row takes its two labels with it.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ContextRows shown = context_rows(usage, running, project);
    model_->setText(shown.model_line);
    headline_->setText(shown.headline);
    bar_->setValue(shown.bar);
    // Rows take the palette's colours as they are made, so they follow a theme switch.
    const Colors& c = colors();
    for (const auto& [label_text, value_text] : shown.rows) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(label_text, row);
        auto* value = new QLabel(value_text, row);
        // QLabel's default format detection would render a text holding tags as markup instead of
        // showing it literally.
        label->setTextFormat(Qt::PlainText);
        value->setTextFormat(Qt::PlainText);
        // Every row reuses these two names; row_texts() searches inside one row at a time, so they
        // don't clash.
        label->setObjectName(QStringLiteral("label"));
        value->setObjectName(QStringLiteral("value"));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
        value->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(c.TEXT_DIM));
        line->addWidget(label);
        line->addStretch(1);
        line->addWidget(value);
        rows_->addWidget(row);
    }
    // The number of rows may have changed, so the height is fitted again; the width stays fixed.
    adjustSize();
}

std::vector<std::pair<QString, QString>> ContextPopup::row_texts() const {
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* row = rows_->itemAt(i)->widget();
        // A layout item that holds no widget, such as a spacer, gives null here.
        if (!row) continue;
        auto* label = row->findChild<QLabel*>(QStringLiteral("label"));
        auto* value = row->findChild<QLabel*>(QStringLiteral("value"));
        if (label && value) out.emplace_back(label->text(), value->text());
    }
    return out;
}

} // namespace hd
