#pragma once
// A limit row of the usage panel: a tag, reset text and percentage over a slim bar divided into
// hours or days, with a label under each division.
#include "base/palette.h"
#include "terminal/usage_panel_model.h"

#include <QDateTime>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace hd {

class DayDividedBar;

class LimitRow : public QWidget {
    Q_OBJECT
  public:
    LimitRow(const QString& tag, const QString& tint = QString::fromLatin1(CLAUDE_ACCENT), int divisions = 0,
             DivisionUnit unit = DivisionUnit::None, QWidget* parent = nullptr);

    void set_tag(const QString& tag);
    // Shows a limit (none: "—", an empty bar and no labels), judged against `now`.
    void show_limit(const std::optional<LimitFigures>& limit,
                    const QDateTime& now = QDateTime::currentDateTime());
    void restyle(const QDateTime& now = QDateTime::currentDateTime());

    QLabel* tag_label() const { return tag_; }
    QLabel* reset_label() const { return reset_; }
    QLabel* percent_label() const { return percent_; }
    DayDividedBar* bar() const { return bar_; }
    // The division labels (empty when the row has none) and the one picked out, or -1.
    const std::vector<QLabel*>& division_label_widgets() const { return labels_; }
    int current_division() const { return current_; }

  private:
    void style_labels();

    QString tint_;
    DivisionUnit unit_;
    QLabel* tag_;
    QLabel* reset_;
    QLabel* percent_;
    DayDividedBar* bar_;
    std::vector<QLabel*> labels_;
    int current_ = -1;
    std::optional<QDateTime> resets_at_;
};

} // namespace hd
