#pragma once
// The caption over the project list with its New and Open buttons.
#include <QWidget>

class QLabel;
class QPushButton;

namespace hd {

class PlusButton;

class SidebarHeader : public QWidget {
    Q_OBJECT
  public:
    explicit SidebarHeader(QWidget* parent = nullptr);
    void restyle();

  signals:
    void newRequested();
    void openRequested();

  private:
    // Its parts, named for style sheets and tests: sidebarCaption, sidebarNew and sidebarOpen.
    QLabel* caption_ = nullptr;
    PlusButton* new_btn_ = nullptr;
    QPushButton* open_btn_ = nullptr;
};

} // namespace hd
