// The phones' data channels on GStreamer: a pipeline holding one webrtcbin per phone.
#include "remote/rtc/gst_peer.h"

#include <gst/webrtc/webrtc.h>

#include "remote/rtc/gst_ice.h"
#include "remote/rtc/rtc_makers.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <map>
#include <vector>

namespace hd::remote::gst {

namespace {

constexpr const char* LABEL = "hd";

// The peer table and the way back to the UI thread.
struct Shared {
    explicit Shared(QObject* context, RtcChannels::Events events)
        : link(context), events(std::move(events)) {}
    std::mutex mutex; // guards `peers`
    std::map<QString, PeerRef> peers;
    UiLink link;
    const RtcChannels::Events events;

    void deliver(std::function<void(const RtcChannels::Events&)> fn) {
        link.post([events = events, fn = std::move(fn)] { fn(events); });
    }
};

struct ChannelPeer final : Peer {
    QString client;
    GstWebRTCDataChannel* channel = nullptr;
    std::weak_ptr<Shared> shared;

    void tell_open(bool open) {
        if (auto s = shared.lock())
            s->deliver([client = client, open](const RtcChannels::Events& e) {
                if (e.opened) e.opened(client, open);
            });
    }
    void offer_ready(const Json& sdp) override {
        Json offer = Json::object();
        offer["type"] = "offer";
        offer["client"] = client.toStdString();
        offer["sdp"] = sdp;
        if (auto s = shared.lock())
            s->deliver([client = client, offer](const RtcChannels::Events& e) {
                if (e.offer) e.offer(client, offer);
            });
    }
    void lost() override { tell_open(false); }
    void take_message(const QByteArray& text) {
        const std::optional<Json> frame =
            parse_json(std::string_view(text.constData(), std::size_t(text.size())));
        if (!frame || !frame->is_object()) return;
        if (auto s = shared.lock())
            s->deliver([client = client, frame = *frame](const RtcChannels::Events& e) {
                if (e.inbound) e.inbound(client, frame);
            });
    }
};
using ChannelRef = std::shared_ptr<ChannelPeer>;

void on_channel_open(GstWebRTCDataChannel*, gpointer data) {
    peer_of<ChannelPeer>(data).tell_open(true);
}
void on_channel_close(GstWebRTCDataChannel*, gpointer data) {
    peer_of<ChannelPeer>(data).tell_open(false);
}
void on_message_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    if (text) peer_of<ChannelPeer>(data).take_message(QByteArray(text));
}
void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    if (!bytes) return;
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Bytes are read as UTF-8 text, bad sequences replaced.
    peer_of<ChannelPeer>(data).take_message(QString::fromUtf8(raw, qsizetype(size)).toUtf8());
}

// Closes the peers' channels, gives the closing a moment to reach the phones (a pipeline stopped
// at once would leave them waiting for a time-out), then stops the pipelines.
void tear_down(const std::vector<ChannelRef>& peers) {
    constexpr int CLOSE_WAIT_MS = 500;
    for (const ChannelRef& peer : peers) {
        peer->closed = true;
        if (peer->channel) gst_webrtc_data_channel_close(peer->channel);
    }
    QElapsedTimer waited;
    waited.start();
    const auto all_closed = [&] {
        for (const ChannelRef& peer : peers) {
            if (!peer->channel) continue;
            GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
            g_object_get(peer->channel, "ready-state", &state, nullptr);
            if (state != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) return false;
        }
        return true;
    };
    while (!all_closed() && waited.elapsed() < CLOSE_WAIT_MS)
        QThread::msleep(10);
    for (const ChannelRef& peer : peers) {
        if (peer->channel) {
            g_object_unref(peer->channel);
            peer->channel = nullptr;
        }
        if (peer->pipeline) {
            gst_element_set_state(peer->pipeline, GST_STATE_NULL);
            gst_object_unref(peer->pipeline);
            peer->pipeline = peer->rtc = nullptr;
        }
    }
}

ChannelRef as_channel(const PeerRef& peer) {
    return std::static_pointer_cast<ChannelPeer>(peer);
}

// On the channels' thread: sets peers up and takes them down, and sends an offer whose gathering
// is slow.
class Worker : public QObject {
  public:
    explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), timer_(this) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { check_offers(); });
    }

    void offer(const QString& client, const Json& ice) {
        if (!timer_.isActive()) timer_.start();
        close(client);
        auto peer = std::make_shared<ChannelPeer>();
        peer->client = client;
        peer->shared = shared_;
        peer->clock.start();
        peer->pipeline = gst_pipeline_new(nullptr);
        peer->rtc = gst_element_factory_make("webrtcbin", nullptr);
        if (!peer->pipeline || !peer->rtc) {
            if (peer->rtc) gst_object_unref(peer->rtc);
            if (peer->pipeline) gst_object_unref(peer->pipeline);
            return;
        }
        gst_bin_add(GST_BIN(peer->pipeline), peer->rtc);
        g_object_set(peer->rtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        configure_ice(peer->rtc, ice);
        // The offer is asked for once the channel exists, not on the stack's "negotiation
        // needed", which can come before it and give an offer without the channel.
        watch(peer, false);
        gst_element_set_state(peer->pipeline, GST_STATE_READY);
        GstWebRTCDataChannel* channel = nullptr;
        GstStructure* options =
            gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
        g_signal_emit_by_name(peer->rtc, "create-data-channel", LABEL, options, &channel);
        gst_structure_free(options);
        if (!channel) {
            tear_down({peer});
            return;
        }
        peer->channel = channel;
        connect_peer(channel, "on-open", G_CALLBACK(on_channel_open), peer);
        connect_peer(channel, "on-close", G_CALLBACK(on_channel_close), peer);
        connect_peer(channel, "on-message-string", G_CALLBACK(on_message_string), peer);
        connect_peer(channel, "on-message-data", G_CALLBACK(on_message_data), peer);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->peers[client] = peer;
        }
        gst_element_set_state(peer->pipeline, GST_STATE_PLAYING);
        create_offer(peer);
    }

    void close(const QString& client) {
        PeerRef peer;
        {
            std::lock_guard lock(shared_->mutex);
            const auto it = shared_->peers.find(client);
            if (it == shared_->peers.end()) return;
            peer = it->second;
            shared_->peers.erase(it);
        }
        tear_down({as_channel(peer)});
    }

    void shut_down() {
        timer_.stop();
        std::map<QString, PeerRef> peers;
        {
            std::lock_guard lock(shared_->mutex);
            peers.swap(shared_->peers);
        }
        std::vector<ChannelRef> all;
        for (auto& [client, peer] : peers)
            all.push_back(as_channel(peer));
        tear_down(all);
    }

  private:
    void check_offers() {
        std::vector<PeerRef> peers;
        {
            std::lock_guard lock(shared_->mutex);
            for (auto& [client, peer] : shared_->peers)
                peers.push_back(peer);
        }
        for (const PeerRef& p : peers)
            offer_if_gathering_is_slow(*p);
    }

    std::shared_ptr<Shared> shared_;
    QTimer timer_;
};

class GstRtcChannels final : public RtcChannels {
  public:
    GstRtcChannels(QObject* context, Events events)
        : shared_(std::make_shared<Shared>(context, std::move(events))), worker_(new Worker(shared_)),
          thread_(
              QStringLiteral("phone-channels"), worker_, [w = worker_] { w->shut_down(); }, STOP_WAIT_MS) {}
    ~GstRtcChannels() override { shared_->link.cut(); }

    void offer(const QString& client, const Json& ice) override {
        thread_.post([w = worker_, client, ice] { w->offer(client, ice); });
    }
    void close(const QString& client) override {
        thread_.post([w = worker_, client] { w->close(client); });
    }
    void answer(const QString& client, const QString& sdp, const QString& type) override {
        if (const PeerRef p = find(client)) take_answer(*p, sdp, type);
    }
    void add_candidate(const QString& client, const QString& candidate, int mline) override {
        if (const PeerRef p = find(client)) take_candidate(*p, candidate, mline);
    }
    bool send(const QString& client, const QByteArray& text) override {
        if (text.size() > MAX_MESSAGE) return false;
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->peers.find(client);
        if (it == shared_->peers.end()) return false;
        const ChannelPeer& peer = static_cast<const ChannelPeer&>(*it->second);
        if (!peer.channel || peer.closed) return false;
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(peer.channel, "ready-state", &state, nullptr);
        if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
        guint64 buffered = 0;
        g_object_get(peer.channel, "buffered-amount", &buffered, nullptr);
        if (buffered + quint64(text.size()) > BUFFERED_MARK) return false;
        GError* error = nullptr;
        const bool sent = gst_webrtc_data_channel_send_string_full(peer.channel, text.constData(), &error);
        if (error) g_error_free(error);
        return sent;
    }

  private:
    PeerRef find(const QString& client) {
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->peers.find(client);
        return it == shared_->peers.end() ? nullptr : it->second;
    }

    std::shared_ptr<Shared> shared_;
    Worker* worker_;
    // Last: destroyed first, so the thread has ended (or was given up on) before the rest goes.
    WorkerThread thread_;
};

} // namespace

bool channels_available() {
    static const bool present = elements_present({"webrtcbin", "nicesrc", "nicesink", "sctpenc", "sctpdec"});
    return present;
}

std::unique_ptr<RtcChannels> start_channels(QObject* context, RtcChannels::Events events) {
    if (!channels_available()) return nullptr;
    return std::make_unique<GstRtcChannels>(context, std::move(events));
}

} // namespace hd::remote::gst
