/*
 * Holds the current offer and its single-shot life timer, and announces each change of visibility
 * or address through changed. The timeout and all three answers end in hide(), which keeps the
 * address, so accept() can still send it afterwards.
 */
#include "terminal/dev_server_offer_state.h"

namespace hd {

DevServerOfferState::DevServerOfferState(QObject* parent, int life_ms) : QObject(parent) {
    life_.setSingleShot(true);
    life_.setInterval(life_ms);
    connect(&life_, &QTimer::timeout, this, &DevServerOfferState::hide);
}

void DevServerOfferState::offer(const QString& url) {
    url_ = url;
    label_ = offer_label(url);
    visible_ = true;
    // Starting a running timer restarts it, so a replacement gets a full life.
    life_.start();
    emit changed();
}

void DevServerOfferState::accept() {
    hide();
    if (!url_.isEmpty()) emit accepted(url_);
}

void DevServerOfferState::dismiss() {
    hide();
}

void DevServerOfferState::stop_offering() {
    set_dev_server_offers_enabled(false);
    hide();
}

void DevServerOfferState::hide() {
    life_.stop();
    // A repeated hide emits nothing.
    if (!visible_) return;
    visible_ = false;
    emit changed();
}

} // namespace hd
