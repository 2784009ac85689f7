#pragma once
// One row of the project list: colour chip, name over the meta line, bell mark, working mark
// and a close button that shows while the pointer is over the row.
#include "base/elided_label.h"
#include "shell/sidebar_text.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace hd {

struct Project;
class WorkingIndicator;

class SidebarRow : public QWidget {
    Q_OBJECT
  public:
    SidebarRow(const Project& project, QWidget* parent = nullptr);

    QString project_id() const { return id_; }
    void set_meta(const MetaLine& line);
    bool missing() const { return missing_; }
    void set_bell(bool on);
    bool bell() const { return bell_; }
    void set_working(bool on);
    void restyle();

  signals:
    void closeRequested(const QString& id);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void style_meta();

    // Its parts, named for style sheets and tests: rowChip, rowName (a long name ends in “…”,
    // whole in its tooltip), rowMeta, rowBell, rowWorking and rowClose.
    QLabel* chip_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* meta_ = nullptr;
    QLabel* bell_mark_ = nullptr;
    WorkingIndicator* working_ = nullptr;
    QToolButton* close_btn_ = nullptr;

    QString id_;
    QString color_;
    bool missing_ = false;
    bool bell_ = false;
};

} // namespace hd
