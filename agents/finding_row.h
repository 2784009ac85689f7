#pragma once
// One finding on a task card: a mark, its title, a chip naming the file it points at (and a
// thumbnail for a picture). A click puts it on the todo board; the chip opens the file.
#include "agents/findings.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace hd {

class FindingRow : public QFrame {
    Q_OBJECT
  public:
    FindingRow(const Finding& finding, bool on_board, const QString& accent, QWidget* parent = nullptr);
    void restyle(const QString& accent, bool on_board);
    const Finding& finding() const { return finding_; }

  signals:
    void add();
    void open();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Finding finding_;
    bool on_board_ = false;
    QString accent_;
    QLabel* mark_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* chip_ = nullptr;
    QLabel* thumb_ = nullptr;
};

} // namespace hd
