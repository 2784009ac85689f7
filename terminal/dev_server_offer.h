#pragma once
// The small bar in a terminal's top-right corner that offers to open a dev server the terminal's
// output announced. It never opens anything by itself; it goes away after a minute.
#include "terminal/dev_server_offer_state.h"

#include <QFrame>
#include <QString>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace hd {

class DevServerOffer : public QFrame {
    Q_OBJECT
  public:
    // A child of the terminal widget it floats over.
    explicit DevServerOffer(QWidget* terminal, int life_ms = dev_server::OFFER_LIFE_MS);

    // Shows the bar for `url` in `accent`; a second offer replaces the first.
    void offer(const QString& url, const QString& accent);
    // Positions the bar (only while it is visible); the panel calls it on every terminal resize.
    void place();
    void restyle(const QString& accent);
    // The "Stop offering dev servers" menu, as the right-click shows it (tests trigger it).
    QMenu* build_menu();

    QString url() const { return state_->url(); }
    DevServerOfferState* state() const { return state_; }
    QLabel* label() const { return label_; }
    QPushButton* open_button() const { return open_; }
    QToolButton* close_button() const { return close_; }

  signals:
    void accepted(const QString& url);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void sync();

    DevServerOfferState* state_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* open_ = nullptr;
    QToolButton* close_ = nullptr;
    QString accent_;
};

} // namespace hd
