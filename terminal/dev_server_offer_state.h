#pragma once
// What the dev-server offer bar shows and does, without the bar: the address on offer, its
// label, its 60 s life, and the user's three answers (open, dismiss, stop offering).
#include "terminal/dev_server.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace hd {

class DevServerOfferState : public QObject {
    Q_OBJECT
  public:
    explicit DevServerOfferState(QObject* parent = nullptr, int life_ms = dev_server::OFFER_LIFE_MS);

    // Shows the offer for `url` (a second offer replaces the first and starts its life again).
    void offer(const QString& url);
    // "Open in panel": hides the offer and raises `accepted` when it holds an address.
    void accept();
    // "✕": hides the offer.
    void dismiss();
    // "Stop offering dev servers": turns the setting off for every terminal and hides the offer.
    void stop_offering();

    bool is_visible() const { return visible_; }
    QString url() const { return url_; }
    QString label() const { return label_; } // "Dev server on localhost:5173"
    QString tooltip() const { return url_; } // the full address

  signals:
    void accepted(const QString& url);
    // The offer was shown, replaced or hidden.
    void changed();

  private:
    void hide();

    QString url_;
    QString label_;
    bool visible_ = false;
    QTimer life_;
};

} // namespace hd
