// The phone screen video on GStreamer: appsrc (the slot's frames, paced here) → videoconvert →
// x264enc → rtph264pay → webrtcbin. The GStreamer headers come first: GLib names struct fields
// after Qt's keywords.
#if HD_HAVE_GSTREAMER
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#endif

#include "remote/rtc_video.h"

#include "remote/gst_ice.h"

#include "device/retired_threads.h"
#include "remote/frame_slot.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <mutex>

namespace hd::remote {

#if !HD_HAVE_GSTREAMER

bool rtc_video_available() {
    return false;
}

std::unique_ptr<RtcVideo> start_rtc_video(std::shared_ptr<FrameSlot>, const Json&, QObject*,
                                          RtcVideo::Events) {
    return nullptr;
}

#else

namespace {

// How long the offer waits for candidates beyond the host ones (a STUN or TURN server that
// does not answer) before it goes with what was gathered.
constexpr qint64 GATHER_MS = 1500;
// Until the slot holds a picture, black frames of this size go out, so the stream runs from the
// first tick.
constexpr int BLANK_WIDTH = 720;
constexpr int BLANK_HEIGHT = 1280;

// The names src and rtc are what start_rtc_video() looks up, and pt=96 has to agree with
// payload=96 in the caps after it. appsrc does not block the pacing thread: its queue is limited
// to 2 buffers and drops the oldest, so a slow encoder loses stale frames instead of adding delay.
// A key frame comes at least every 60 frames, 2 s at 30 frames a second.
const char* const PIPELINE =
    "appsrc name=src is-live=true do-timestamp=true format=time block=false max-buffers=2 "
    "leaky-type=downstream ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=60 bitrate=6000 threads=2 ! "
    "video/x-h264,profile=constrained-baseline ! "
    "rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=96 ! "
    "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000 ! "
    "webrtcbin name=rtc bundle-policy=max-bundle";

// What the WebRTC stack's threads, the pacing thread and the UI thread share. GLib callbacks hold
// a reference of their own, so it lives as long as the last of them.
struct Peer {
    // pipeline is owned, and released by Pacer::finish(); rtc and src are borrowed from it and
    // valid just as long.
    GstElement* pipeline = nullptr;
    GstElement* rtc = nullptr;
    GstElement* src = nullptr;
    std::shared_ptr<FrameSlot> slot;

    // Guards context, events and alive. The destructor of GstRtcVideo clears alive under it, so a
    // stack thread has either posted its event by then or posts none.
    std::mutex link_mutex;
    QPointer<QObject> context;
    RtcVideo::Events events;
    bool alive = true;

    // negotiating, offered and ended are claimed with exchange(), so that of several threads
    // arriving together one acts. offered can go back to false, when send_offer() finds no local
    // description yet.
    std::atomic<bool> negotiating{false};
    std::atomic<bool> offered{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> ended{false};
    std::atomic<qint64> local_set_at{-1}; // ms on `clock` when the offer became the local description
    std::atomic<qint64> sent{0};
    QElapsedTimer clock;
    int width = 0, height = 0; // of the caps set on the source

    void deliver(std::function<void()> fn) {
        std::lock_guard lock(link_mutex);
        if (alive && context) QMetaObject::invokeMethod(context.data(), std::move(fn), Qt::QueuedConnection);
    }
};

using PeerRef = std::shared_ptr<Peer>;

// GLib passes callback data as a bare pointer, so each callback gets a heap-allocated shared_ptr
// of its own. Every new_ref() needs drop_ref() registered as its destroy notice, or the Peer never
// goes away.
PeerRef* new_ref(const PeerRef& peer) {
    return new PeerRef(peer);
}
void drop_ref(gpointer data) {
    delete static_cast<PeerRef*>(data);
}
Peer& peer_of(gpointer data) {
    return **static_cast<PeerRef*>(data);
}

// Called from a stack thread when gathering completes and from the pacing thread when GATHER_MS is
// over; the exchange lets the first one through. The description is read back from webrtcbin
// because the local one has the candidates gathered so far in its SDP. If there is none yet, the
// mark is taken back and a later tick tries again.
void send_offer(Peer& p) {
    if (p.offered.exchange(true)) return;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(p.rtc, "local-description", &local, nullptr);
    if (!local) {
        p.offered = false;
        return;
    }
    gchar* text = gst_sdp_message_as_text(local->sdp);
    Json offer = Json::object();
    offer["type"] = "offer";
    offer["sdp"] = Json{{"sdp", std::string(text ? text : "")}, {"type", "offer"}};
    g_free(text);
    gst_webrtc_session_description_free(local);
    std::lock_guard lock(p.link_mutex);
    if (!p.alive || !p.context) return;
    auto events = p.events;
    QMetaObject::invokeMethod(
        p.context.data(),
        [events, offer] {
            if (events.offer) events.offer(offer);
        },
        Qt::QueuedConnection);
}

// A failed connection, a closed one and a pipeline error can report the same breakdown from
// different threads; the event is posted at most once. During destruction alive is already false,
// so closing the pipeline is not reported.
void end(Peer& p) {
    if (p.ended.exchange(true)) return;
    std::lock_guard lock(p.link_mutex);
    if (!p.alive || !p.context) return;
    auto events = p.events;
    QMetaObject::invokeMethod(
        p.context.data(),
        [events] {
            if (events.ended) events.ended();
        },
        Qt::QueuedConnection);
}

// gst_structure_get() hands back an offer that this function owns and has to free. local_set_at is
// stored last, once the local description has been handed over, and from then on the Pacer counts
// GATHER_MS.
void on_offer_created(GstPromise* promise, gpointer data) {
    Peer& p = peer_of(data);
    GstWebRTCSessionDescription* offer = nullptr;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        if (const GstStructure* reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    }
    gst_promise_unref(promise);
    if (!offer) return;
    g_signal_emit_by_name(p.rtc, "set-local-description", offer, nullptr);
    gst_webrtc_session_description_free(offer);
    p.local_set_at = p.clock.elapsed();
}

void on_negotiation_needed(GstElement* rtc, gpointer data) {
    if (peer_of(data).negotiating.exchange(true)) return; // one offer per connection
    GstPromise* promise =
        gst_promise_new_with_change_func(on_offer_created, new_ref(*static_cast<PeerRef*>(data)), drop_ref);
    g_signal_emit_by_name(rtc, "create-offer", nullptr, promise);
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
        end(peer_of(data));
}

// Errors end the connection; everything else the pipeline says is of no use here, and dropping
// it keeps the bus from piling messages up.
GstBusSyncReply on_bus_message(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) end(peer_of(data));
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Sends the slot's picture whether or not it changed since the last tick. Runs on the pacing
// thread alone, so width and height need no lock. A side of 1081 becomes 1080; a side of 1 becomes
// 0 and the frame is skipped, while the schedule goes on.
void push_frame(Peer& p) {
    const QImage image = p.slot->get();
    int w = BLANK_WIDTH, h = BLANK_HEIGHT;
    if (!image.isNull()) {
        // 4:2:0 video needs even sides: an odd last row or column is left out.
        w = image.width() & ~1;
        h = image.height() & ~1;
    }
    if (w < 2 || h < 2) return;
    // New caps go in when the size changes, as when the device turns, and have to be in place
    // before the first buffer of that size.
    if (w != p.width || h != p.height) {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width",
                                            G_TYPE_INT, w, "height", G_TYPE_INT, h, "framerate",
                                            GST_TYPE_FRACTION, RtcVideo::FPS, 1, nullptr);
        gst_app_src_set_caps(GST_APP_SRC(p.src), caps);
        gst_caps_unref(caps);
        p.width = w;
        p.height = h;
    }
    const gsize row = gsize(w) * 3;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * gsize(h), nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    if (image.isNull()) {
        std::memset(map.data, 0, map.size);
    } else {
        const QImage rgb =
            image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            std::memcpy(map.data + gsize(y) * row, rgb.constScanLine(y), row);
    }
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_DURATION(buffer) = GST_SECOND / RtcVideo::FPS;
    // appsrc takes over the buffer, so it is not released here. sent also counts frames the queue
    // drops later.
    gst_app_src_push_buffer(GST_APP_SRC(p.src), buffer);
    ++p.sent;
}

// On the pacing thread: one frame every 1/30 s from the start, whatever the device's own rate; a
// late frame goes at once and the schedule is kept.
class Pacer : public QObject {
  public:
    explicit Pacer(PeerRef peer) : peer_(std::move(peer)), timer_(this) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void begin() {
        gst_element_set_state(peer_->pipeline, GST_STATE_PLAYING);
        started_.start();
        tick();
    }
    // The pipeline has to be released explicitly: the callbacks connected to it hold Peer
    // references, so waiting for the last reference to go would never end. State NULL comes before
    // the unref because GStreamer elements must be stopped before they are freed. The cleared
    // pointers make a later tick() return at once.
    void finish() {
        timer_.stop();
        gst_element_set_state(peer_->pipeline, GST_STATE_NULL);
        gst_object_unref(peer_->pipeline);
        peer_->pipeline = peer_->rtc = peer_->src = nullptr;
    }

  private:
    void tick() {
        Peer& p = *peer_;
        if (!p.pipeline) return;
        push_frame(p);
        ++count_;
        const qint64 set_at = p.local_set_at;
        // The fallback when gathering does not complete: with the local description set at 400 ms,
        // the first tick after 1900 ms sends the offer with the candidates found by then.
        if (!p.offered && set_at >= 0 && p.clock.elapsed() - set_at > GATHER_MS) send_offer(p);
        // Counted from the start, not from the last tick, so delays do not add up. After frame 3
        // the next is due at 100 ms: at 90 ms the timer waits 10 ms, at 120 ms the result is -20
        // and the frame goes at once.
        const qint64 due = count_ * 1000 / RtcVideo::FPS - started_.elapsed();
        timer_.start(int(std::max<qint64>(0, due)));
    }

    PeerRef peer_;
    QTimer timer_;
    QElapsedTimer started_;
    qint64 count_ = 0;
};

class GstRtcVideo final : public RtcVideo {
  public:
    GstRtcVideo(PeerRef peer) : peer_(std::move(peer)) {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("phone-video"));
        pacer_ = new Pacer(peer_);
        pacer_->moveToThread(thread_);
        // The Pacer is deleted on its own thread as that ends, so the destructor must not delete
        // it.
        QObject::connect(thread_, &QThread::finished, pacer_, &QObject::deleteLater);
        thread_->start();
        Pacer* pacer = pacer_;
        QMetaObject::invokeMethod(
            pacer, [pacer] { pacer->begin(); }, Qt::QueuedConnection);
    }
    ~GstRtcVideo() override {
        {
            // Held for this one assignment: stopping the pipeline may call end() on another
            // thread, which takes the same mutex, and waiting below with it held could block both.
            std::lock_guard lock(peer_->link_mutex);
            peer_->alive = false;
        }
        Pacer* pacer = pacer_;
        QThread* thread = thread_;
        QMetaObject::invokeMethod(
            pacer,
            [pacer, thread] {
                pacer->finish();
                thread->quit();
            },
            Qt::QueuedConnection);
        // Bounded: a stack that does not let go is left to end on its own.
        if (!thread_->wait(STOP_WAIT_MS)) {
            // The thread is still running, and destroying a running QThread ends the program. The
            // Pacer keeps its own Peer reference, so a late finish() still finds what it uses.
            retire_thread(thread_);
            return;
        }
        delete thread_;
    }

    void answer(const QString& sdp, const QString& type) override {
        Peer& p = *peer_;
        if (p.answered || !p.offered) return; // the first answer to the offer wins
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new(&message) != GST_SDP_OK) return;
        const QByteArray text = sdp.toUtf8();
        if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()),
                                         guint(text.size()), message) != GST_SDP_OK ||
            gst_sdp_message_medias_len(message) == 0) {
            // The message is still owned here; further down the session description takes it over
            // and frees it. answered is not set yet, so an unreadable answer leaves room for a
            // proper one.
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

    // Takes a candidate with or without its prefix: "a=candidate:1 …" and "1 …" both become
    // "candidate:1 …". Line breaks and more than 1024 characters are refused, so one message stays
    // one SDP line. Candidates that come before an accepted answer are dropped, not kept for
    // later.
    void add_candidate(const QString& candidate, int mline) override {
        Peer& p = *peer_;
        if (!p.answered || mline < 0 || mline > 16) return;
        QString line = candidate.trimmed();
        if (line.startsWith(QLatin1String("a="))) line.remove(0, 2);
        if (!line.startsWith(QLatin1String("candidate:"))) line.prepend(QStringLiteral("candidate:"));
        if (line.size() > 1024 || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            return;
        g_signal_emit_by_name(p.rtc, "add-ice-candidate", guint(mline), line.toUtf8().constData());
    }

    qint64 frames_sent() const override { return peer_->sent; }

  private:
    PeerRef peer_;
    QThread* thread_ = nullptr;
    Pacer* pacer_ = nullptr;
};

// Looks for each element PIPELINE names, plus nicesrc and nicesink, which webrtcbin needs for ICE.
// An element added to PIPELINE belongs in this list too, or its absence shows up only when a
// stream is started.
bool stack_present() {
    if (qEnvironmentVariable("HARROWDECK_NO_WEBRTC") == QLatin1String("1")) return false;
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        if (error) g_error_free(error);
        return false;
    }
    for (const char* name :
         {"appsrc", "videoconvert", "x264enc", "rtph264pay", "webrtcbin", "nicesrc", "nicesink"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) return false;
        gst_object_unref(factory);
    }
    return true;
}

} // namespace

bool rtc_video_available() {
    static const bool present = stack_present();
    return present;
}

std::unique_ptr<RtcVideo> start_rtc_video(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                          QObject* context, RtcVideo::Events events) {
    if (!rtc_video_available() || !slot) return nullptr;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(PIPELINE, &error);
    // gst_parse_launch() can report an error and still return a partly built pipeline, so both are
    // checked and released.
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    if (!pipeline) return nullptr;
    auto peer = std::make_shared<Peer>();
    peer->pipeline = pipeline;
    peer->rtc = gst_bin_get_by_name(GST_BIN(pipeline), "rtc");
    peer->src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The bin keeps its children alive; these references are not needed beyond the look-up.
    if (peer->rtc) gst_object_unref(peer->rtc);
    if (peer->src) gst_object_unref(peer->src);
    if (!peer->rtc || !peer->src) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    peer->slot = std::move(slot);
    peer->context = context;
    peer->events = std::move(events);
    peer->clock.start();
    // From here on the pipeline is set up while still stopped: ICE servers, handlers and direction
    // have to be in place before begin() starts it and the offer is made.
    configure_ice(peer->rtc, ice_servers);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, on_bus_message, new_ref(peer), drop_ref);
    gst_object_unref(bus);
    g_signal_connect_data(peer->rtc, "on-negotiation-needed", G_CALLBACK(on_negotiation_needed),
                          new_ref(peer), GClosureNotify(+[](gpointer data, GClosure*) { drop_ref(data); }),
                          GConnectFlags(0));
    g_signal_connect_data(peer->rtc, "notify::ice-gathering-state", G_CALLBACK(on_gathering_state),
                          new_ref(peer), GClosureNotify(+[](gpointer data, GClosure*) { drop_ref(data); }),
                          GConnectFlags(0));
    g_signal_connect_data(peer->rtc, "notify::connection-state", G_CALLBACK(on_connection_state),
                          new_ref(peer), GClosureNotify(+[](gpointer data, GClosure*) { drop_ref(data); }),
                          GConnectFlags(0));
    // The screen only goes out: the phone sends no video back.
    GArray* transceivers = nullptr;
    g_signal_emit_by_name(peer->rtc, "get-transceivers", &transceivers);
    if (transceivers) {
        for (guint i = 0; i < transceivers->len; ++i)
            g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "direction",
                         GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        g_array_unref(transceivers);
    }
    return std::make_unique<GstRtcVideo>(std::move(peer));
}

#endif

} // namespace hd::remote
