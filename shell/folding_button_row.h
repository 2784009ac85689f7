#pragma once
// A row of header buttons that fits any width: the buttons that do not fit fold, in the order
// given to them, into a "⋯" menu at the row's end, which lists them with their tooltips and
// clicks them when chosen. A button the caller does not want shown (set_wanted false) is in
// neither the row nor the menu.
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QMenu;
class QPushButton;
class QToolButton;

namespace hd {

class FoldingButtonRow : public QWidget {
    Q_OBJECT
  public:
    explicit FoldingButtonRow(QWidget* parent = nullptr);

    // Appends a button; a lower `fold_rank` folds earlier, and one of KEEP_RANK or above never
    // does (the row is never narrower than those). The row owns its placement and visibility
    // from now on.
    static constexpr int KEEP_RANK = 100;
    void add_button(QPushButton* button, int fold_rank);
    void set_wanted(QPushButton* button, bool wanted);
    bool wanted(const QPushButton* button) const;
    // The wanted buttons folded into the menu now, in row order.
    std::vector<QPushButton*> folded() const;
    QToolButton* more_button() const { return more_; }
    // The menu as the "⋯" button opens it; the caller owns it.
    QMenu* build_menu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Entry {
        QPushButton* button;
        int rank;
        bool wanted = true;
        bool folded = false;
    };
    void refit();
    void show_menu();
    int wanted_width(bool with_more) const;

    std::vector<Entry> entries_;
    QHBoxLayout* layout_ = nullptr;
    QToolButton* more_ = nullptr;
    bool fitted_ = false; // the row has had a width of its own
};

} // namespace hd
