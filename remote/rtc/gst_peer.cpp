#include "remote/rtc/gst_peer.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "remote/rtc_module.h"

#include <QThread>

namespace hd::remote::gst {

namespace {

const RtcHost* the_host = nullptr;

PeerRef* new_ref(const PeerRef& peer) {
    return new PeerRef(peer);
}
void drop_ref(gpointer data) {
    delete static_cast<PeerRef*>(data);
}
void drop_closure_ref(gpointer data, GClosure*) {
    drop_ref(data);
}

void send_offer(Peer& p) {
    if (p.offered.exchange(true)) return;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(p.rtc, "local-description", &local, nullptr);
    if (!local) {
        p.offered = false;
        return;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    const Json sdp = Json{{"sdp", std::string(text ? text : "")}, {"type", "offer"}};
    g_free(text);
    gst_webrtc_session_description_free(local);
    p.offer_ready(sdp);
}

void on_offer_created(GstPromise* promise, gpointer data) {
    Peer& p = peer_of(data);
    GstWebRTCSessionDescription* offer = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED)
        if (const GstStructure* reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (!offer || p.closed) {
        if (offer) gst_webrtc_session_description_free(offer);
        return;
    }
    g_signal_emit_by_name(p.rtc, "set-local-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    p.local_set_at = p.clock.elapsed();
}

void on_negotiation_needed(GstElement*, gpointer data) {
    create_offer(*static_cast<PeerRef*>(data));
}

void on_gathering_state(GstElement* rtc, GParamSpec*, gpointer data) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(rtc, "ice-gathering-state", &state, nullptr);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) send_offer(peer_of(data));
}

void on_connection_state(GstElement* rtc, GParamSpec*, gpointer data) {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(rtc, "connection-state", &state, nullptr);
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
        peer_of(data).lost();
}

// Errors end the connection; everything else the pipeline says is of no use here, and dropping
// it keeps the bus from piling messages up.
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) peer_of(data).lost();
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

void connect_peer(gpointer instance, const char* signal, GCallback callback, const PeerRef& peer) {
    g_signal_connect_data(instance, signal, callback, new_ref(peer), &drop_closure_ref, GConnectFlags(0));
}

void watch(const PeerRef& peer, bool offer_when_needed) {
    GstBus* bus = gst_element_get_bus(peer->pipeline);
    gst_bus_set_sync_handler(bus, on_bus_message, new_ref(peer), drop_ref);
    gst_object_unref(bus);
    if (offer_when_needed)
        connect_peer(peer->rtc, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed), peer);
    connect_peer(peer->rtc, "notify::ice-gathering-state", G_CALLBACK(on_gathering_state), peer);
    connect_peer(peer->rtc, "notify::connection-state", G_CALLBACK(on_connection_state), peer);
}

void create_offer(const PeerRef& peer) {
    if (peer->negotiating.exchange(true)) return; // one offer per connection
    GstPromise* promise = gst_promise_new_with_change_func(on_offer_created, new_ref(peer), drop_ref);
    g_signal_emit_by_name(peer->rtc, "create-offer", nullptr, promise);
}

void offer_if_gathering_is_slow(Peer& peer) {
    const qint64 set_at = peer.local_set_at;
    if (!peer.offered && set_at >= 0 && peer.clock.elapsed() - set_at > GATHER_MS) send_offer(peer);
}

void take_answer(Peer& p, const QString& sdp, const QString& type) {
    if (!p.offered || p.answered) return;
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new(&message) != GST_SDP_OK) return;
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()), guint(text.size()),
                                     message) != GST_SDP_OK ||
        gst_sdp_message_medias_len(message) == 0) {
        gst_sdp_message_free(message);
        return;
    }
    p.answered = true;
    const GstWebRTCSDPType kind =
        type == QLatin1String("pranswer") ? GST_WEBRTC_SDP_TYPE_PRANSWER : GST_WEBRTC_SDP_TYPE_ANSWER;
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(kind, message);
    g_signal_emit_by_name(p.rtc, "set-remote-description", description, nullptr);
    gst_webrtc_session_description_free(description);
}

void take_candidate(Peer& p, const QString& candidate, int mline) {
    if (!p.answered || mline < 0 || mline > 16) return;
    QString line = candidate.trimmed();
    if (line.startsWith(QLatin1String("a="))) line.remove(0, 2);
    if (!line.startsWith(QLatin1String("candidate:"))) line.prepend(QStringLiteral("candidate:"));
    if (line.size() > 1024 || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) return;
    g_signal_emit_by_name(p.rtc, "add-ice-candidate", guint(mline), line.toUtf8().constData());
}

bool elements_present(std::initializer_list<const char*> names) {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error) g_error_free(error);
        return false;
    }
    for (const char* name : names) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    return true;
}

WorkerThread::WorkerThread(const QString& name, QObject* worker, std::function<void()> last, int wait_ms)
    : thread_(new QThread), worker_(worker), last_(std::move(last)), wait_ms_(wait_ms) {
    thread_->setObjectName(name);
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

WorkerThread::~WorkerThread() {
    QThread* thread = thread_;
    QMetaObject::invokeMethod(
        worker_,
        [last = std::move(last_), thread] {
            if (last) last();
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!thread_->wait(wait_ms_)) {
        if (the_host) the_host->retire_thread(thread_);
        return;
    }
    delete thread_;
}

void WorkerThread::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(worker_, std::move(fn), Qt::QueuedConnection);
}

void set_host(const RtcHost* host) {
    the_host = host;
}

std::optional<Json> parse_json(std::string_view text) {
    return the_host ? the_host->parse_json(text) : std::nullopt;
}

} // namespace hd::remote::gst
