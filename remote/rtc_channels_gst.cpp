// The phones' data channels on GStreamer: a pipeline holding one webrtcbin per phone. The
// GStreamer headers come first: GLib names struct fields after Qt's keywords.
#if HD_HAVE_GSTREAMER
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#endif

#include "remote/rtc_channels.h"

#include "device/retired_threads.h"
#include "remote/gst_ice.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>

namespace hd::remote {

#if !HD_HAVE_GSTREAMER

// Built without GStreamer, the two functions give the same answers as a machine that lacks the
// stack at run time: false and null.
bool rtc_channels_available() {
    return false;
}

std::unique_ptr<RtcChannels> start_rtc_channels(QObject*, RtcChannels::Events) {
    return nullptr;
}

#else

namespace {

// How long gathering may run after the local description is set before the offer goes out anyway.
// The worker looks every 100 ms, so a description set at 200 ms on the peer's clock is normally
// sent by the first check after 1700 ms.
constexpr qint64 GATHER_MS = 1500;
constexpr const char* LABEL = "hd";

struct Shared;

// One phone's connection. The table and every registered callback hold a counted reference to it,
// so a late callback still finds the object. There is no destructor for the GStreamer parts:
// tear_down must release them. The flags are atomic because the stack's threads, the worker and
// the caller's thread use them.
struct ChannelPeer {
    QString client;
    GstElement* pipeline = nullptr;
    // Borrowed from the pipeline once added to it, while the channel below is a reference of the
    // peer's own.
    GstElement* rtc = nullptr;
    GstWebRTCDataChannel* channel = nullptr;
    // Weak, because the table in Shared holds the peers; a strong pointer back would keep both
    // alive for good.
    std::weak_ptr<Shared> shared;
    std::atomic<bool> negotiating{false};
    std::atomic<bool> offered{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> closed{false};
    // Milliseconds on this peer's clock, or -1 while no local description has been set.
    std::atomic<qint64> local_set_at{-1};
    QElapsedTimer clock;
};
using PeerRef = std::shared_ptr<ChannelPeer>;

// The peer table and the way back to the UI thread.
struct Shared {
    // Guards the table, the context and alive. It is not recursive, so deliver must not be called
    // with it held.
    std::mutex mutex;
    std::map<QString, PeerRef> peers;
    QPointer<QObject> context;
    RtcChannels::Events events;
    bool alive = true;

    // Called from the stack's threads and the worker. It queues the call on the context's thread
    // with a copy of the callbacks, so no callback runs under the lock. The destructor clears
    // alive under the same lock, so nothing more is queued after that.
    void deliver(std::function<void(const RtcChannels::Events&)> fn) {
        std::lock_guard lock(mutex);
        if (!alive || !context) return;
        auto events = this->events;
        QMetaObject::invokeMethod(
            context.data(), [events, fn = std::move(fn)] { fn(events); }, Qt::QueuedConnection);
    }
};

// GLib callbacks carry a plain pointer, so each registration gets its own heap copy of the shared
// pointer, which keeps the peer alive until drop_ref deletes it.
PeerRef* new_ref(const PeerRef& peer) {
    return new PeerRef(peer);
}
void drop_ref(gpointer data, GClosure* = nullptr) {
    delete static_cast<PeerRef*>(data);
}
ChannelPeer& peer_of(gpointer data) {
    return **static_cast<PeerRef*>(data);
}
template <class Callback>
void connect_peer(gpointer instance, const char* signal, Callback cb, const PeerRef& peer) {
    // The notify function frees the reference when the handler is disconnected or the instance is
    // destroyed, so callers have nothing to clean up.
    g_signal_connect_data(instance, signal, G_CALLBACK(cb), new_ref(peer),
                          GClosureNotify(+[](gpointer d, GClosure*) { drop_ref(d); }), GConnectFlags(0));
}

// Not filtered for repeats: a failed connection, a bus error and the channel's close each report
// false, so the receiver must accept it more than once for one phone.
void tell_open(ChannelPeer& p, bool open) {
    if (auto shared = p.shared.lock()) {
        const QString client = p.client;
        shared->deliver([client, open](const RtcChannels::Events& e) {
            if (e.opened) e.opened(client, open);
        });
    }
}

// Reached from two sides, the end of gathering on a thread of the stack and the worker's timer
// when gathering is slow. The exchange lets just one of them send.
void send_offer(ChannelPeer& p) {
    if (p.offered.exchange(true)) return;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(p.rtc, "local-description", &local, nullptr);
    if (!local) {
        // With no description to send yet, the flag is given back so that a later call can try
        // again.
        p.offered = false;
        return;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    Json offer = Json::object();
    offer["type"] = "offer";
    offer["client"] = p.client.toStdString();
    offer["sdp"] = Json{{"sdp", std::string(text ? text : "")}, {"type", "offer"}};
    g_free(text);
    gst_webrtc_session_description_free(local);
    if (auto shared = p.shared.lock()) {
        const QString client = p.client;
        shared->deliver([client, offer](const RtcChannels::Events& e) {
            if (e.offer) e.offer(client, offer);
        });
    }
}

// Runs when the promise is settled, which may also be by interruption or expiry; then there is no
// offer and the peer stays without one.
void on_offer_created(GstPromise* promise, gpointer data) {
    ChannelPeer& p = peer_of(data);
    GstWebRTCSessionDescription* offer = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED)
        if (const GstStructure* reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    // The offer was copied out of the reply, so it outlives the promise and must be freed
    // separately on both paths below.
    gst_promise_unref(promise);
    if (!offer || p.closed) {
        if (offer) gst_webrtc_session_description_free(offer);
        return;
    }
    // Setting the local description is what starts the gathering of candidates; the wait measured
    // by check_offers counts from the time stored after it.
    g_signal_emit_by_name(p.rtc, "set-local-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    p.local_set_at = p.clock.elapsed();
}

// Asked once the channel exists, not on the stack's "negotiation needed", which can come before it
// and give an offer without the channel.
void create_offer(const PeerRef& peer) {
    // The flag is not reset, so a peer asks for one offer in its life; a new negotiation takes a
    // new peer through Worker::offer.
    if (peer->negotiating.exchange(true)) return;
    GstPromise* promise =
        gst_promise_new_with_change_func(on_offer_created, new_ref(peer), [](gpointer d) { drop_ref(d); });
    g_signal_emit_by_name(peer->rtc, "create-offer", nullptr, promise);
}

void on_gathering_state(GstElement* rtc, GParamSpec*, gpointer data) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(rtc, "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) send_offer(peer_of(data));
}

void on_connection_state(GstElement* rtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(rtc, "connection-state", &state, nullptr);
    // A merely disconnected state is not reported, as such a connection can still recover.
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
        tell_open(peer_of(data), false);
}

void on_channel_open(GstWebRTCDataChannel*, gpointer data) {
    tell_open(peer_of(data), true);
}
void on_channel_close(GstWebRTCDataChannel*, gpointer data) {
    tell_open(peer_of(data), false);
}

// Text and binary messages both end here. Anything that is not a JSON object is dropped without an
// answer or an event.
void take_message(ChannelPeer& p, const QByteArray& text) {
    const std::optional<Json> frame =
        try_parse_json(std::string_view(text.constData(), std::size_t(text.size())));
    if (!frame || !frame->is_object()) return;
    if (auto shared = p.shared.lock()) {
        const QString client = p.client;
        shared->deliver([client, frame = *frame](const RtcChannels::Events& e) {
            if (e.inbound) e.inbound(client, frame);
        });
    }
}
void on_message_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    if (text) take_message(peer_of(data), QByteArray(text));
}
void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    if (!bytes) return;
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Bytes are read as UTF-8 text, bad sequences replaced.
    take_message(peer_of(data), QString::fromUtf8(raw, qsizetype(size)).toUtf8());
}

// Runs on the thread that posted the message. Nothing reads this bus, so every message is dropped
// here instead of piling up, and a handler that drops a message must also release it.
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) tell_open(peer_of(data), false);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Closes the peers' channels, gives the closing a moment to reach the phones (a pipeline stopped
// at once would leave them waiting for a time-out), then stops the pipelines.
void tear_down(const std::vector<PeerRef>& peers) {
    // One limit for all the peers together, not for each: with ten phones the wait is still about
    // 500 ms, a quarter of the 2000 ms the destructor allows for the whole shutdown.
    constexpr int CLOSE_WAIT_MS = 500;
    // All the channels are told to close before any waiting, so they close side by side. closed is
    // set first, which makes send refuse the peer and on_offer_created discard a late offer.
    for (const PeerRef& peer : peers) {
        peer->closed = true;
        if (peer->channel) gst_webrtc_data_channel_close(peer->channel);
    }
    QElapsedTimer waited;
    waited.start();
    const auto all_closed = [&] {
        for (const PeerRef& peer : peers) {
            // A peer whose channel was never made counts as closed.
            if (!peer->channel) continue;
            GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
            g_object_get(peer->channel, "ready-state", &state, nullptr);
            if (state != GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) return false;
        }
        return true;
    };
    while (!all_closed() && waited.elapsed() < CLOSE_WAIT_MS)
        QThread::msleep(10);
    // Runs whether or not the channels closed in time. Stopping and releasing the pipeline takes
    // webrtcbin with it, so rtc is only cleared.
    for (const PeerRef& peer : peers) {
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

// The thread that sets peers up and takes them down, and sends an offer whose gathering is slow.
class Worker : public QObject {
  public:
    // The timer is a child, so it moves to the worker's thread together with this object.
    explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), timer_(this) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { check_offers(); });
    }

    // Builds a peer in a fixed order: elements, handlers, READY, channel, table entry, PLAYING,
    // offer. A failure on the way ends quietly, with no event to the caller.
    void offer(const QString& client, const Json& ice) {
        // Started here and not in the constructor, because a timer must be started on the thread
        // it lives on.
        if (!timer_.isActive()) timer_.start();
        // The old peer is gone before the new one is built, so this can hold up the worker for the
        // closing wait.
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
        // The bin takes ownership of the element; up to here a failure had to release the two
        // separately.
        gst_bin_add(GST_BIN(peer->pipeline), peer->rtc);
        g_object_set(peer->rtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        configure_ice(peer->rtc, ice);
        GstBus* bus = gst_element_get_bus(peer->pipeline);
        // The pipeline keeps its bus, so the reference taken to install the handler can go right
        // after.
        gst_bus_set_sync_handler(bus, on_bus_message, new_ref(peer), [](gpointer d) { drop_ref(d); });
        gst_object_unref(bus);
        connect_peer(peer->rtc, "notify::ice-gathering-state", on_gathering_state, peer);
        connect_peer(peer->rtc, "notify::connection-state", on_connection_state, peer);
        // webrtcbin must be at least READY before it will create a data channel.
        gst_element_set_state(peer->pipeline, GST_STATE_READY);
        GstWebRTCDataChannel* channel = nullptr;
        GstStructure* options =
            gst_structure_new("application/data-channel", "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
        g_signal_emit_by_name(peer->rtc, "create-data-channel", LABEL, options, &channel);
        gst_structure_free(options);
        if (!channel) {
            // The peer is not in the table yet, so close could not find it; it is torn down
            // directly.
            tear_down({peer});
            return;
        }
        peer->channel = channel;
        // The handlers are connected before the pipeline plays and the offer is made, so no
        // opening or message is missed.
        connect_peer(channel, "on-open", on_channel_open, peer);
        connect_peer(channel, "on-close", on_channel_close, peer);
        connect_peer(channel, "on-message-string", on_message_string, peer);
        connect_peer(channel, "on-message-data", on_message_data, peer);
        {
            // In the table before the offer is asked for, so that answer, send and check_offers
            // can find the peer by the time they need it.
            std::lock_guard lock(shared_->mutex);
            shared_->peers[client] = peer;
        }
        gst_element_set_state(peer->pipeline, GST_STATE_PLAYING);
        create_offer(peer);
    }

    // Does nothing for an unknown phone. The peer leaves the table under the lock but is torn down
    // outside it: tearing down waits, and the closing can call back into deliver, which takes the
    // same lock.
    void close(const QString& client) {
        PeerRef peer;
        {
            std::lock_guard lock(shared_->mutex);
            const auto it = shared_->peers.find(client);
            if (it == shared_->peers.end()) return;
            peer = it->second;
            shared_->peers.erase(it);
        }
        tear_down({peer});
    }

    // Empties the table in one step and tears all the peers down together, so they share a single
    // closing wait.
    void shut_down() {
        timer_.stop();
        std::map<QString, PeerRef> peers;
        {
            std::lock_guard lock(shared_->mutex);
            peers.swap(shared_->peers);
        }
        std::vector<PeerRef> all;
        for (auto& [client, peer] : peers)
            all.push_back(peer);
        tear_down(all);
    }

  private:
    // Works on a copy of the table, because send_offer ends in deliver, which locks the mutex
    // again.
    void check_offers() {
        std::vector<PeerRef> peers;
        {
            std::lock_guard lock(shared_->mutex);
            for (auto& [client, peer] : shared_->peers)
                peers.push_back(peer);
        }
        for (const PeerRef& p : peers) {
            const qint64 set_at = p->local_set_at;
            if (!p->offered && set_at >= 0 && p->clock.elapsed() - set_at > GATHER_MS) send_offer(*p);
        }
    }

    std::shared_ptr<Shared> shared_;
    QTimer timer_;
};

// Setting up and closing are queued to the worker in the order they are called, while answers,
// candidates and messages are handled directly on the calling thread.
class GstRtcChannels final : public RtcChannels {
  public:
    GstRtcChannels(QObject* context, Events events) : shared_(std::make_shared<Shared>()) {
        shared_->context = context;
        shared_->events = std::move(events);
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("phone-channels"));
        worker_ = new Worker(shared_);
        worker_->moveToThread(thread_);
        // The worker lives on the thread, so it is deleted there once the event loop has ended and
        // not by the destructor.
        QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_->start();
    }
    // Events are shut off first, then the teardown is queued behind any offers and closes still
    // waiting. quit is called from that same task, so the loop ends only after the peers are down.
    ~GstRtcChannels() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->alive = false;
        }
        Worker* worker = worker_;
        QThread* thread = thread_;
        QMetaObject::invokeMethod(
            worker,
            [worker, thread] {
                worker->shut_down();
                thread->quit();
            },
            Qt::QueuedConnection);
        // A QThread must not be deleted while it runs, so one that overruns is handed to
        // retire_thread. The worker has its own share of Shared, which therefore outlives this
        // object.
        if (!thread_->wait(STOP_WAIT_MS)) {
            retire_thread(thread_);
            return;
        }
        delete thread_;
    }

    void offer(const QString& client, const Json& ice) override {
        Worker* w = worker_;
        QMetaObject::invokeMethod(
            w, [w, client, ice] { w->offer(client, ice); }, Qt::QueuedConnection);
    }
    void close(const QString& client) override {
        Worker* w = worker_;
        QMetaObject::invokeMethod(
            w, [w, client] { w->close(client); }, Qt::QueuedConnection);
    }
    void answer(const QString& client, const QString& sdp, const QString& type) override {
        const PeerRef p = find(client);
        // An answer counts only after the offer was sent, and only the first usable one is taken.
        if (!p || !p->offered || p->answered) return;
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new(&message) != GST_SDP_OK) return;
        const QByteArray text = sdp.toUtf8();
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()),
                                         guint(text.size()), message) != GST_SDP_OK ||
            gst_sdp_message_medias_len(message) == 0) {
            gst_sdp_message_free(message);
            return;
        }
        // Set only after the text has parsed and has at least one media section, so a malformed
        // answer does not use up the peer's one chance.
        p->answered = true;
        const GstWebRTCSDPType kind =
            type == QLatin1String("pranswer") ? GST_WEBRTC_SDP_TYPE_PRANSWER : GST_WEBRTC_SDP_TYPE_ANSWER;
        // The description takes over the parsed message, so from here only the description is
        // freed.
        GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(kind, message);
        g_signal_emit_by_name(p->rtc, "set-remote-description", description, nullptr);
        gst_webrtc_session_description_free(description);
    }
    void add_candidate(const QString& client, const QString& candidate, int mline) override {
        const PeerRef p = find(client);
        // Candidates that come before the answer are dropped, not kept for later; the media line
        // index must lie between 0 and 16.
        if (!p || !p->answered || mline < 0 || mline > 16) return;
        // Brings the accepted spellings to one form: "a=candidate:1 1 ..." loses its "a=", and a
        // bare "1 1 ..." gains "candidate:".
        QString line = candidate.trimmed();
        if (line.startsWith(QLatin1String("a="))) line.remove(0, 2);
        if (!line.startsWith(QLatin1String("candidate:"))) line.prepend(QStringLiteral("candidate:"));
        // The length is checked after the prefix is added. A candidate is a single SDP line, so
        // one with a line break is refused.
        if (line.size() > 1024 || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            return;
        g_signal_emit_by_name(p->rtc, "add-ice-candidate", guint(mline), line.toUtf8().constData());
    }
    bool send(const QString& client, const QByteArray& text) override {
        // Exactly 65536 bytes still pass; one more is refused.
        if (text.size() > MAX_MESSAGE) return false;
        // Held through the write: the worker takes a peer out of the table under this lock before
        // it releases the channel, so a channel found here stays valid until the call returns.
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->peers.find(client);
        if (it == shared_->peers.end() || !it->second->channel || it->second->closed) return false;
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(it->second->channel, "ready-state", &state, nullptr);
        if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
        GError* error = nullptr;
        const bool sent =
            gst_webrtc_data_channel_send_string_full(it->second->channel, text.constData(), &error);
        if (error) g_error_free(error);
        return sent;
    }

  private:
    // Returns a counted copy, so the peer object survives even if the worker removes it from the
    // table meanwhile; null for an unknown phone.
    PeerRef find(const QString& client) {
        std::lock_guard lock(shared_->mutex);
        const auto it = shared_->peers.find(client);
        return it == shared_->peers.end() ? nullptr : it->second;
    }

    std::shared_ptr<Shared> shared_;
    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
};

bool stack_present() {
    // Only the exact value "1" switches the channels off; an unset variable or another value
    // leaves them on.
    if (qEnvironmentVariable("HARROWDECK_NO_WEBRTC") == QLatin1String("1")) return false;
    GError* error = nullptr;
    // The checking form returns an error where plain gst_init would end the program.
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error) g_error_free(error);
        return false;
    }
    // webrtcbin makes its ICE and SCTP elements itself when it needs them, so finding it alone
    // would not show that a data channel can work.
    for (const char* name : {"webrtcbin", "nicesrc", "nicesink", "sctpenc", "sctpdec"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    return true;
}

} // namespace

bool rtc_channels_available() {
    // Tested once, on the first call; a later change of the variable or the plugins has no effect
    // in this process.
    static const bool present = stack_present();
    return present;
}

std::unique_ptr<RtcChannels> start_rtc_channels(QObject* context, RtcChannels::Events events) {
    // Null tells the caller that there are no channels on this machine, so the result must be
    // checked.
    if (!rtc_channels_available()) return nullptr;
    return std::make_unique<GstRtcChannels>(context, std::move(events));
}

#endif

} // namespace hd::remote
