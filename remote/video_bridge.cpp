/*
 * Connects one phone's signalling to the screen of a device. A session goes through begin(), which
 * hands out a number, and then start() or fail() with that number; start() asks for ICE servers,
 * opens the WebRTC end and runs an H264Worker, whose frames reach the video thread through the
 * shared slot. begin() and stop() raise generation_, so callbacks of an earlier session find
 * another number and do nothing. Messages from phones enter through handle(), which turns taps and
 * swipes into adb input commands and hands answers and candidates to the stream.
 */
#include "remote/video_bridge.h"

#include "device/h264_stream.h"
#include "device/h264_worker.h"
#include "device/retired_threads.h"
#include "remote/frame_slot.h"
#include "remote/ice_servers.h"
#include "remote/rtc_video.h"

#include <QPoint>
#include <cmath>

namespace hd::remote {

namespace {

// The duration in milliseconds that ends an "input swipe" command; a string because it is passed
// on as an argument.
constexpr const char* SWIPE_MS = "180";

Json typed(const char* type) {
    Json payload = Json::object();
    payload["type"] = type;
    return payload;
}

QString field_text(const Json& payload, const char* key) {
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// A fraction point {"x", "y"}: a missing coordinate counts as 0; anything but a finite number
// makes the point unreadable.
std::optional<QPointF> fraction_point(const Json& point) {
    // For example {"x": 0.5} gives (0.5, 0) and an empty object (0, 0), while {"x": "0.5"} gives
    // nothing.
    if (!point.is_object()) return std::nullopt;
    double xy[2] = {0, 0};
    const char* keys[2] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const auto it = point.find(keys[i]);
        if (it == point.end()) continue;
        if (!it->is_number()) return std::nullopt;
        xy[i] = it->get<double>();
        if (!std::isfinite(xy[i])) return std::nullopt;
    }
    return QPointF(xy[0], xy[1]);
}

} // namespace

QPoint device_point(double x, double y, QSize size) {
    const auto one = [](double f, int side) {
        const double clamped = std::clamp(f, 0.0, 1.0);
        return std::clamp(int(std::floor(clamped * side)), 0, std::max(0, side - 1));
    };
    return {one(x, size.width()), one(y, size.height())};
}

// Takes the resolution from the display and only the orientation from the frame, which may be
// scaled: display 1080x2400 with a frame of 1600x720 gives 2400x1080. If one of the two is
// unknown, the other is used.
QSize input_size(QSize display, QSize frame) {
    if (display.isEmpty()) return frame;
    if (frame.isEmpty()) return display;
    // A turned screen sends turned frames, and the device takes input in the turned picture's
    // coordinates.
    if ((display.width() > display.height()) != (frame.width() > frame.height())) return display.transposed();
    return display;
}

VideoBridge::VideoBridge(SendInput send_input, QObject* parent)
    : QObject(parent), send_input_(std::move(send_input)), slot_(std::make_shared<FrameSlot>()),
      ice_(new IceServers(this)) {}

VideoBridge::~VideoBridge() {
    stop();
}

bool VideoBridge::available() {
    return rtc_video_available() && h264_available();
}

QString VideoBridge::unavailable_sentence() {
    return QStringLiteral("WebRTC support is not installed on this computer, so its device screen cannot be "
                          "shown as video.");
}

void VideoBridge::tell(const QString& client, const Json& payload) {
    emit signal(client, payload);
}

int VideoBridge::begin(const QString& client) {
    starting_ = true;
    viewer_ = client;
    return ++generation_;
}

// Works only between begin() and the arrival of the ICE servers: a late failure of an older
// session, or one after the stream was set up, is ignored.
void VideoBridge::fail(int start_number, const QString& why) {
    if (start_number != generation_ || !starting_) return;
    starting_ = false;
    Json answer = typed("unavailable");
    answer["why"] = why.toStdString();
    tell(viewer_, answer);
    viewer_.clear();
}

void VideoBridge::start(int start_number, const QString& adb, const QString& serial, QSize display) {
    if (start_number != generation_ || !starting_) return;
    adb_ = adb.isEmpty() ? QStringLiteral("adb") : adb;
    serial_ = serial;
    display_ = display;
    const int generation = generation_;
    ice_->get([this, generation](const Json& servers) {
        // Checked again because stop() or another begin() may have come while the servers were
        // being fetched.
        if (generation != generation_ || !starting_) return;
        starting_ = false;
        const QString viewer = viewer_;
        RtcVideo::Events events;
        events.offer = [this, generation, viewer](const Json& offer) {
            if (generation == generation_ && running()) tell(viewer, offer);
        };
        // stop() destroys rtc_ from within this callback. That works because the video end runs a
        // queued copy of its events, not the ones it holds.
        events.ended = [this, generation] {
            // The phone went away: nobody watches, so nothing records.
            if (generation == generation_ && running()) stop();
        };
        // The WebRTC end comes before the recorder, so nothing is recorded when no stream can be
        // made.
        rtc_ = start_rtc_video(slot_, servers, this, std::move(events));
        if (!rtc_) {
            Json answer = typed("unavailable");
            answer["why"] = unavailable_sentence().toStdString();
            viewer_.clear();
            tell(viewer, answer);
            return;
        }
        worker_ = new H264Worker(adb_, serial_, this);
        H264Worker* w = worker_;
        // Read just before: the recorder need not wait for the device to be asked again.
        if (!display_.isEmpty()) w->set_display_size(DisplaySize{display_.width(), display_.height()});
        // Comparing with worker_ drops a frame from a recorder that has been replaced or stopped.
        connect(w, &H264Worker::frameReady, this, [this, w](const QImage& image) {
            if (w == worker_) slot_->put(image);
        });
        connect(w, &H264Worker::failed, this, [this, w](const QString& reason) {
            if (w != worker_) return;
            Json answer = typed("unavailable");
            answer["why"] = reason.toStdString();
            tell(viewer_, answer);
        });
        w->start();
        emit runningChanged(true);
    });
}

// May be called at any time; with nothing running it still cancels a pending start by raising the
// number. busy() is read first because the lines below change what it reports. The recorder goes
// before rtc_, whose destruction can hold the UI thread for up to RtcVideo::STOP_WAIT_MS.
void VideoBridge::stop() {
    const bool was = busy();
    ++generation_;
    starting_ = false;
    viewer_.clear();
    if (H264Worker* w = worker_) {
        worker_ = nullptr;
        w->disconnect(this);
        // The recorder is killed now; the thread ends soon after without being waited for.
        w->request_stop();
        retire_thread(w);
    }
    rtc_.reset();
    if (was) emit runningChanged(false);
}

void VideoBridge::phone_left(const QString& client) {
    // viewer_ is empty when nobody watches, so an empty client must not count as a match.
    if (!client.isEmpty() && client == viewer_) stop();
}

qint64 VideoBridge::frames_sent() const {
    return rtc_ ? rtc_->frames_sent() : 0;
}

void VideoBridge::handle(const QString& client, const Json& payload) {
    const QString type = field_text(payload, "type");
    if (type == QLatin1String("tap") || type == QLatin1String("swipe")) {
        input(payload, type == QLatin1String("swipe"));
        return;
    }
    // The rest belongs to the phone the stream was offered to.
    if (client.isEmpty() || client != viewer_) return;
    if (type == QLatin1String("stop")) {
        stop();
    } else if (type == QLatin1String("answer")) {
        if (!rtc_) return;
        // The default covers a missing key alone; a value of another type comes back as it is,
        // hence the check after it.
        const Json sdp = payload.value("sdp", Json::object());
        if (!sdp.is_object()) return;
        QString kind = field_text(sdp, "type");
        if (kind.isEmpty()) kind = QStringLiteral("answer");
        rtc_->answer(field_text(sdp, "sdp"), kind);
    } else if (type == QLatin1String("ice")) {
        if (!rtc_) return;
        const Json candidate = payload.value("candidate", Json::object());
        if (!candidate.is_object() || candidate.empty()) return;
        const QString line = field_text(candidate, "candidate");
        const auto index = candidate.find("sdpMLineIndex");
        const int mline = index != candidate.end() && index->is_number_integer() ? index->get<int>() : 0;
        if (!line.isEmpty()) rtc_->add_candidate(line, mline);
    }
}

void VideoBridge::input(const Json& payload, bool swipe) {
    if (serial_.isEmpty()) return;
    // Before the first frame the display size alone decides. With neither size known a fraction
    // cannot be turned into pixels, and the input is dropped.
    const QSize size = input_size(display_, slot_->size());
    if (size.isEmpty()) return;
    if (!swipe) {
        const auto at = fraction_point(payload);
        if (!at) return;
        const QPoint p = device_point(at->x(), at->y(), size);
        send_input_(adb_, serial_, {"input", "tap", QString::number(p.x()), QString::number(p.y())});
        return;
    }
    // A missing end becomes an empty object and so reads as (0, 0); an unreadable one drops the
    // whole swipe.
    const auto from = fraction_point(payload.value("from", Json::object()));
    const auto to = fraction_point(payload.value("to", Json::object()));
    if (!from || !to) return;
    const QPoint a = device_point(from->x(), from->y(), size), b = device_point(to->x(), to->y(), size);
    send_input_(adb_, serial_,
                {"input", "swipe", QString::number(a.x()), QString::number(a.y()), QString::number(b.x()),
                 QString::number(b.y()), SWIPE_MS});
}

} // namespace hd::remote
