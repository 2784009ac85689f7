// The phone screen video on GStreamer: appsrc (the slot's frames, paced here) → videoconvert →
// x264enc → rtph264pay → webrtcbin.
#include "remote/rtc/gst_peer.h"

#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>

#include "remote/frame_slot.h"
#include "remote/rtc/gst_ice.h"
#include "remote/rtc/rtc_makers.h"

#include <QTimer>
#include <cstring>

namespace hd::remote::gst {

namespace {

// Size of the black picture sent while the slot holds no image; both sides are even, as 4:2:0
// needs.
constexpr int BLANK_WIDTH = 720;
constexpr int BLANK_HEIGHT = 1280;

const char* const PIPELINE =
    "appsrc name=src is-live=true do-timestamp=true format=time block=false max-buffers=2 "
    "leaky-type=downstream ! videoconvert ! video/x-raw,format=I420 ! "
    "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=60 bitrate=6000 threads=2 ! "
    "video/x-h264,profile=constrained-baseline ! "
    "rtph264pay config-interval=-1 aggregate-mode=zero-latency pt=96 ! "
    "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000 ! "
    "webrtcbin name=rtc bundle-policy=max-bundle";

struct VideoPeer final : Peer {
    VideoPeer(std::shared_ptr<FrameSlot> slot, QObject* context, RtcVideo::Events events)
        : slot(std::move(slot)), link(context), events(std::move(events)) {}

    // Borrowed from the pipeline, which owns the element; valid only until Pacer::finish releases
    // the pipeline.
    GstElement* src = nullptr;
    const std::shared_ptr<FrameSlot> slot;
    UiLink link;
    const RtcVideo::Events events;
    std::atomic<bool> ended{false};
    std::atomic<qint64> sent{0};
    int width = 0, height = 0; // of the caps set on the source

    void offer_ready(const Json& sdp) override {
        Json offer = Json::object();
        offer["type"] = "offer";
        offer["sdp"] = sdp;
        // The callbacks are copied into the posted call, so it does not depend on this peer still
        // existing when it runs.
        link.post([events = events, offer] {
            if (events.offer) events.offer(offer);
        });
    }
    void lost() override {
        // The exchange lets only the first loss through, even if several threads report one at the
        // same time.
        if (ended.exchange(true)) return;
        link.post([events = events] {
            if (events.ended) events.ended();
        });
    }
};
using VideoRef = std::shared_ptr<VideoPeer>;

void push_frame(VideoPeer& p) {
    const QImage image = p.slot->get();
    int w = BLANK_WIDTH, h = BLANK_HEIGHT;
    if (!image.isNull()) {
        // 4:2:0 video needs even sides: an odd last row or column is left out.
        w = image.width() & ~1;
        h = image.height() & ~1;
    }
    // An image one pixel wide or high rounds down to 0 and gives no frame; the pacer still counts
    // the tick.
    if (w < 2 || h < 2) return;
    // Caps are set for the first frame and again whenever the size changes, such as when the phone
    // is turned or the first real image follows the blank one.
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
    // The push takes over the buffer, so it must not be released or touched afterwards.
    gst_app_src_push_buffer(GST_APP_SRC(p.src), buffer);
    ++p.sent;
}

// On the pacing thread: one frame every 1/30 s from the start, whatever the device's own rate; a
// late frame goes at once and the schedule is kept.
class Pacer : public QObject {
  public:
    // The timer is a child of the pacer, so it follows it when the pacer is moved to another
    // thread.
    explicit Pacer(VideoRef peer) : peer_(std::move(peer)), timer_(this) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void begin() {
        // The pipeline plays before the first push, and the clock starts just before the first
        // tick, so the first frame goes out at once and later ones are timed from it.
        gst_element_set_state(peer_->pipeline, GST_STATE_PLAYING);
        started_.start();
        tick();
    }
    // Runs on the pacing thread as the worker ends. The timer stops first, and closed is set
    // before the pipeline goes down. One release is enough: rtc and src are borrowed from the
    // pipeline and are cleared with it.
    void finish() {
        timer_.stop();
        peer_->closed = true;
        gst_element_set_state(peer_->pipeline, GST_STATE_NULL);
        gst_object_unref(peer_->pipeline);
        peer_->pipeline = peer_->rtc = peer_->src = nullptr;
    }

  private:
    void tick() {
        VideoPeer& p = *peer_;
        if (!p.pipeline) return;
        push_frame(p);
        ++count_;
        offer_if_gathering_is_slow(p);
        // Due times are counted from the start, so rounding does not add up: at 30 frames a
        // second, frames 1, 2 and 3 are followed by waits until 33, 66 and 100 ms. If 110 ms have
        // passed at the third, the result is -10 and the timer fires at once.
        const qint64 due = count_ * 1000 / RtcVideo::FPS - started_.elapsed();
        timer_.start(int(std::max<qint64>(0, due)));
    }

    VideoRef peer_;
    QTimer timer_;
    QElapsedTimer started_;
    qint64 count_ = 0;
};

class GstRtcVideo final : public RtcVideo {
  public:
    // The initialisers rely on the order of the fields: the pacer is built from the member peer_,
    // as the parameter has been moved from, and the thread from pacer_. Playing starts in a posted
    // call, so the constructor does not wait for it.
    explicit GstRtcVideo(VideoRef peer)
        : peer_(std::move(peer)), pacer_(new Pacer(peer_)),
          thread_(
              QStringLiteral("phone-video"), pacer_, [p = pacer_] { p->finish(); }, STOP_WAIT_MS) {
        thread_.post([p = pacer_] { p->begin(); });
    }
    // The body runs before the fields are destroyed, so the link to the UI is cut before the
    // thread is stopped.
    ~GstRtcVideo() override { peer_->link.cut(); }

    void answer(const QString& sdp, const QString& type) override { take_answer(*peer_, sdp, type); }
    void add_candidate(const QString& candidate, int mline) override {
        take_candidate(*peer_, candidate, mline);
    }
    qint64 frames_sent() const override { return peer_->sent; }

  private:
    VideoRef peer_;
    Pacer* pacer_;
    // Last: destroyed first, so the thread has ended (or was given up on) before the rest goes.
    WorkerThread thread_;
};

} // namespace

bool video_available() {
    // Looked up once per process; plugins installed later are not noticed until a restart.
    static const bool present = elements_present(
        {"appsrc", "videoconvert", "x264enc", "rtph264pay", "webrtcbin", "nicesrc", "nicesink"});
    return present;
}

std::unique_ptr<RtcVideo> start_video(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                      QObject* context, RtcVideo::Events events) {
    if (!video_available() || !slot) return nullptr;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(PIPELINE, &error);
    // The parser can report an error and still return a partly built pipeline, so both are
    // released.
    if (error) {
        g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    if (!pipeline) return nullptr;
    auto peer = std::make_shared<VideoPeer>(std::move(slot), context, std::move(events));
    peer->pipeline = pipeline;
    peer->rtc = gst_bin_get_by_name(GST_BIN(pipeline), "rtc");
    peer->src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The bin keeps its children alive; these references are not needed beyond the look-up.
    if (peer->rtc) gst_object_unref(peer->rtc);
    if (peer->src) gst_object_unref(peer->src);
    // No pacer exists yet to release the pipeline, so it is done here.
    if (!peer->rtc || !peer->src) {
        gst_object_unref(pipeline);
        return nullptr;
    }
    peer->clock.start();
    configure_ice(peer->rtc, ice_servers);
    watch(peer, true);
    // The screen only goes out: the phone sends no video back.
    GArray* transceivers = nullptr;
    // Linking the payloader to webrtcbin has already made the transceiver, so its direction can be
    // set before the pipeline starts and any offer is made.
    g_signal_emit_by_name(peer->rtc, "get-transceivers", &transceivers);
    if (transceivers) {
        for (guint i = 0; i < transceivers->len; ++i)
            g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "direction",
                         GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        g_array_unref(transceivers);
    }
    return std::make_unique<GstRtcVideo>(std::move(peer));
}

} // namespace hd::remote::gst
