/*
 * Shows one usage limit as text over a divided bar, with optional labels beneath. The constructor
 * fixes how many labels there are; show_limit() then fills in the texts and the bar and remembers
 * the reset time. restyle() uses that stored time to find the current division again without
 * needing the figures, and both leave the label colours to style_labels(), which reads current_.
 */
#include "terminal/limit_row.h"

#include "base/palette.h"
#include "terminal/day_divided_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace hd {

LimitRow::LimitRow(const QString& tag, const QString& tint, int divisions, DivisionUnit unit, QWidget* parent)
    : QWidget(parent), tint_(tint), unit_(unit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    tag_ = new QLabel(tag, this);
    // A fixed width makes the reset texts of stacked rows start at the same place.
    tag_->setFixedWidth(26);
    reset_ = new QLabel(this);
    percent_ = new QLabel(QStringLiteral("—"), this);
    top->addWidget(tag_);
    top->addWidget(reset_);
    top->addStretch(1);
    top->addWidget(percent_);
    column->addLayout(top);

    bar_ = new DayDividedBar(divisions, this);
    column->addWidget(bar_);

    if (unit != DivisionUnit::None && divisions > 1) {
        auto* marks = new QHBoxLayout;
        marks->setContentsMargins(0, 0, 0, 0);
        marks->setSpacing(0);
        for (int i = 0; i < divisions; ++i) {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignCenter);
            // Equal stretch and no spacing keep each label under its division while the texts fit:
            // 7 labels in 350 px get 50 px each.
            marks->addWidget(label, 1);
            labels_.push_back(label);
        }
        column->addLayout(marks);
    }
    restyle();
}

void LimitRow::set_tag(const QString& tag) {
    tag_->setText(tag);
}

void LimitRow::show_limit(const std::optional<LimitFigures>& limit, const QDateTime& now) {
    const LimitRowText text = limit_row_text(limit, now);
    percent_->setText(text.percent);
    bar_->setValue(text.bar);
    reset_->setText(text.reset);
    // Without a limit the old reset time is dropped too, so a later restyle() cannot highlight a
    // division from it.
    resets_at_ = limit ? limit->resets_at : std::nullopt;
    if (labels_.empty()) return;
    const DivisionLabels marks = hd::division_labels(unit_, int(labels_.size()), resets_at_, now);
    // Indexed by the number of widgets, so division_labels() must return at least as many texts as
    // it was asked for.
    for (size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(marks.labels[i]);
    current_ = marks.current;
    style_labels();
}

// Touches colours and the highlight, not the texts. The percentage and the bar's filled part keep
// the row's own tint; the other colours come from the current palette.
void LimitRow::restyle(const QDateTime& now) {
    const Colors& c = colors();
    tag_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 11px; font-weight: 600;")
            .arg(c.TEXT_DIM));
    reset_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 10px;").arg(c.TEXT_MUTED));
    percent_->setStyleSheet(
        QStringLiteral("background: transparent; color: %1; font-size: 11px; font-weight: 600;").arg(tint_));
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                            .arg(c.SURFACE_TERM, tint_));
    if (!labels_.empty()) {
        // The highlight follows the clock: work it out again.
        current_ = hd::division_labels(unit_, int(labels_.size()), resets_at_, now).current;
        style_labels();
    }
}

void LimitRow::style_labels() {
    const Colors& c = colors();
    // With current_ at -1 no index matches and every label stays muted; at 2 the third label is
    // bold and tinted.
    for (size_t i = 0; i < labels_.size(); ++i) {
        labels_[i]->setStyleSheet(
            int(i) == current_
                ? QStringLiteral("background: transparent; color: %1; font-size: 8px; font-weight: 700;")
                      .arg(tint_)
                : QStringLiteral("background: transparent; color: %1; font-size: 8px;").arg(c.TEXT_MUTED));
    }
}

} // namespace hd
