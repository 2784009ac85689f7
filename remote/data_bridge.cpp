/*
 * Sets up a WebRTC data channel per phone and sends session frames over it while it is open. An
 * allowed phone leads to offer(), which waits for the WebRTC stack, then offer_now(), which waits
 * for the ICE servers and creates channels_ when there is none. The phone's answer and candidates
 * come back as "dc" frames into handle(). open_ records which phones have a working channel, and
 * send() refuses the others. stop() raises generation_, which makes waits begun earlier end
 * without effect.
 */
#include "remote/data_bridge.h"

#include "base/config.h"
#include "remote/ice_servers.h"
#include "remote/relay_frame.h"
#include "remote/remote_session.h"
#include "remote/rtc_channels.h"
#include "remote/rtc_module.h"

#include <QTimer>
#include <algorithm>

namespace hd::remote {

namespace {

QString field_text(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// Read from the settings at each use, so switching it affects the next offer without a restart.
bool fast_path_on() {
    return load_setting_bool(REMOTE_FAST_PATH, true);
}

} // namespace

DataBridge::DataBridge(RemoteSession* session, QObject* parent)
    : QObject(parent), session_(session), ice_(new IceServers(this)) {
    session_->handle_phone_frames(QStringLiteral("dc"), [this](const QString& client, const Json& frame) {
        handle(client, frame_payload(frame));
    });
    session_->set_fast_road([this](const QString& client, const Json& frame) { return send(client, frame); });
    connect(session_, &RemoteSession::phoneAllowed, this, [this](const QString& client) {
        if (fast_path_on()) offer(client);
    });
    connect(session_, &RemoteSession::phoneLeft, this, &DataBridge::drop);
    connect(session_, &RemoteSession::phonesForgotten, this, &DataBridge::stop);
    connect(session_, &RemoteSession::relocked, this, &DataBridge::stop);
}

// The session keeps lambdas that capture this bridge, so both are replaced by empty ones before it
// goes. A session destroyed first reads as null and is skipped.
DataBridge::~DataBridge() {
    if (session_) {
        session_->handle_phone_frames(QStringLiteral("dc"), {});
        session_->set_fast_road({});
    }
    stop();
}

bool DataBridge::available() {
    return rtc_channels_available();
}

void DataBridge::offer(const QString& client) {
    if (client.isEmpty()) return;
    const int generation = generation_;
    // The phone has been told "authok" already; the stack is opened (the first time, GStreamer
    // started) off the UI thread, and the offer follows once it is.
    when_rtc_ready(this, [this, client, generation] {
        // Time has passed since the call: stop() may have run, or the phone may have left or lost
        // its permission. Each wait checks all of this again.
        if (generation != generation_ || !available() || !session_ || !session_->gate().is_allowed(client))
            return;
        offer_now(client);
    });
}

void DataBridge::offer_now(const QString& client) {
    const int generation = generation_;
    ice_->get([this, client, generation](const Json& servers) {
        if (generation != generation_ || !session_ || !session_->gate().is_allowed(client)) return;
        if (!channels_) {
            RtcChannels::Events events;
            events.offer = [this](const QString& phone, const Json& offer) {
                // The offer must take the relay, since the channel it negotiates does not exist
                // yet.
                if (session_) session_->send_via_relay(phone, Json{{"t", "dc"}, {"d", offer}});
            };
            events.inbound = [this](const QString& phone, const Json& frame) {
                if (!session_) return;
                // The channel says who sent it, never the frame.
                Json stamped = frame;
                stamped["client"] = phone.toStdString();
                session_->dispatch(stamped);
            };
            events.opened = [this](const QString& phone, bool open) {
                // A report that matches what open_ already says is dropped, so channelChanged is
                // not repeated. It also means a channel closed on purpose, whose phone was taken
                // out of open_ first, does not lead to a new offer.
                if (open == open_.contains(phone)) return;
                if (open)
                    open_.insert(phone);
                else
                    open_.remove(phone);
                emit channelChanged(phone, open);
                if (!open) offer_again_later(phone);
            };
            channels_ = start_rtc_channels(this, std::move(events));
            if (!channels_) return;
        }
        // Until the new channel reports open, send() returns false for this phone and its frames
        // take the relay. The old channel's closing then finds the phone already out of open_.
        open_.remove(client);
        ++offers_;
        channels_->offer(client, servers);
    });
}

void DataBridge::offer_again_later(const QString& client) {
    // The channel closed under a phone that is still let in (a burst, a network change): it is
    // offered a new one, each time a little later, so a phone whose channel keeps failing does
    // not cost an offer a second.
    int& tries = reoffers_[client];
    // The delays run 1000, 2000, 4000 ms and so on up to 64000 ms, where the shift stops at 6. A
    // phone seen for the first time starts at 0 tries; the count is cleared by drop() and stop(),
    // not by a channel that opens.
    const int delay = REOFFER_MS << std::min(tries, 6);
    ++tries;
    const int generation = generation_;
    QTimer::singleShot(delay, this, [this, client, generation] {
        // The phone may have got a channel, left, or seen the setting switched off during the
        // delay.
        if (generation != generation_ || open_.contains(client) || !fast_path_on() || !session_ ||
            !session_->gate().is_allowed(client))
            return;
        offer(client);
    });
}

void DataBridge::handle(const QString& client, const Json& payload) {
    // Answers and candidates mean nothing before the first offer has created channels_, so they
    // are ignored until then.
    if (client.isEmpty() || !channels_ || !payload.is_object()) return;
    const QString type = field_text(payload, "type");
    if (type == QLatin1String("answer")) {
        const Json sdp = payload.value("sdp", Json::object());
        if (!sdp.is_object()) return;
        QString kind = field_text(sdp, "type");
        if (kind.isEmpty()) kind = QStringLiteral("answer");
        channels_->answer(client, field_text(sdp, "sdp"), kind);
    } else if (type == QLatin1String("ice")) {
        const Json candidate = payload.value("candidate", Json::object());
        if (!candidate.is_object() || candidate.empty()) return;
        const auto index = candidate.find("sdpMLineIndex");
        const int mline = index != candidate.end() && index->is_number_integer() ? index->get<int>() : 0;
        const QString line = field_text(candidate, "candidate");
        // Browsers mark the end of their candidates with an empty line; there is nothing to add
        // for it.
        if (!line.isEmpty()) channels_->add_candidate(client, line, mline);
    }
}

void DataBridge::drop(const QString& client) {
    reoffers_.erase(client);
    // Out of open_ before the channel is closed, so the close report is taken as known and no new
    // offer is planned.
    if (open_.remove(client)) emit channelChanged(client, false);
    if (channels_) channels_->close(client);
}

void DataBridge::stop() {
    // Raised first, so offers and delayed retries still waiting see another number and give up.
    ++generation_;
    reoffers_.clear();
    // The set is copied and all state cleared before the signals go out: a receiver that calls
    // send() already gets false, and changes to open_ cannot disturb the loop.
    const QSet<QString> was = open_;
    open_.clear();
    channels_.reset();
    for (const QString& client : was)
        emit channelChanged(client, false);
}

bool DataBridge::send(const QString& client, const Json& frame) {
    if (!channels_ || !open_.contains(client)) return false;
    return channels_->send(client, encode_frame(frame));
}

} // namespace hd::remote
