/*
 * Answers one WebRTC offer and then serves as the remote end of the channel it opens. answer()
 * hands the offer to webrtcbin, and a chain of promise callbacks makes the answer and sets it as
 * the local description, which starts the ICE gathering that answer() waits for. The channel comes
 * later through on_data_channel, which hooks up its open, close and message signals. Callbacks
 * report back through two atomic flags, which the waits poll, and through the channel pointer and
 * message list, which mutex_ guards.
 */
#pragma once
// A phone's end of the data channel made in this process with a second webrtcbin (the program's
// own stack on both ends, where the aiortc peer is an independent one): it answers the window's
// "dc" offer, gathers on the addresses HARROWDECK_ICE_ADDRESSES names, and keeps what arrives on
// the channel. GStreamer's threads call in; the test reads under the lock.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "remote/rtc/gst_ice.h"

#include <QStringList>
#include <QTest>
#include <mutex>
#include <nlohmann/json.hpp>

namespace hd::test {

// One object serves one offer: gathered_ is never set back to false, so the wait in answer() marks
// only the first gathering.
class WebrtcbinPhone {
  public:
    using Json = nlohmann::ordered_json;

    WebrtcbinPhone() {
        gst_init(nullptr, nullptr);
        pipeline_ = gst_pipeline_new(nullptr);
        rtc_ = gst_element_factory_make("webrtcbin", nullptr);
        // The bin takes over the element's floating reference, so rtc_ is borrowed from pipeline_
        // and the destructor releases only the pipeline.
        gst_bin_add(GST_BIN(pipeline_), rtc_);
        hd::remote::gst::configure_ice(rtc_, Json::array());
        g_signal_connect(rtc_, "on-data-channel", G_CALLBACK(on_data_channel), this);
        g_signal_connect(rtc_, "notify::ice-gathering-state", G_CALLBACK(on_gathering), this);
        gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    }
    ~WebrtcbinPhone() {
        // Stopped before the lock is taken: a message callback may be waiting for mutex_, and
        // stopping the pipeline while holding it could deadlock.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        std::lock_guard lock(mutex_);
        if (channel_) g_object_unref(channel_);
        gst_object_unref(pipeline_);
    }

    // The answer payload to a "dc" offer payload; null after msecs.
    Json answer(const Json& offer, int msecs = 60'000) {
        const std::string text = offer["sdp"].value("sdp", std::string());
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new(&sdp);
        gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), guint(text.size()), sdp);
        // The description takes ownership of sdp, so freeing remote below frees both.
        GstWebRTCSessionDescription* remote =
            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        GstPromise* promise = gst_promise_new_with_change_func(on_remote_set, this, nullptr);
        g_signal_emit_by_name(rtc_, "set-remote-description", remote, promise);
        gst_webrtc_session_description_free(remote);
        // Waits for gathering to complete, so the SDP read below already carries the candidates
        // and none need to be sent separately. qWaitFor keeps Qt's event loop running meanwhile,
        // which lets a window in the same process go on working.
        if (!QTest::qWaitFor([&] { return gathered_.load(); }, msecs)) return nullptr;
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(rtc_, "local-description", &local, nullptr);
        if (!local) return nullptr;
        gchar* answer = gst_sdp_message_as_text(local->sdp);
        // Nested like the offer: {"type": "answer", "sdp": {"sdp": "<SDP text>", "type":
        // "answer"}}.
        Json payload{{"type", "answer"}, {"sdp", {{"sdp", std::string(answer)}, {"type", "answer"}}}};
        g_free(answer);
        gst_webrtc_session_description_free(local);
        return payload;
    }
    // open_ starts false, so wait_open(false) succeeds at once if no channel has opened yet; wait
    // for true first to observe a close.
    bool wait_open(bool open, int msecs = 60'000) {
        return QTest::qWaitFor([&] { return open_.load() == open; }, msecs);
    }
    // Without a channel the text is dropped, not queued, so call wait_open(true) first.
    void send(const QString& text) {
        std::lock_guard lock(mutex_);
        if (channel_) gst_webrtc_data_channel_send_string_full(channel_, text.toUtf8().constData(), nullptr);
    }
    void close() {
        std::lock_guard lock(mutex_);
        if (channel_) gst_webrtc_data_channel_close(channel_);
    }
    QStringList messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    static void on_remote_set(GstPromise* promise, gpointer data) {
        gst_promise_unref(promise);
        auto* self = static_cast<WebrtcbinPhone*>(data);
        GstPromise* made = gst_promise_new_with_change_func(on_answer_made, self, nullptr);
        g_signal_emit_by_name(self->rtc_, "create-answer", nullptr, made);
    }
    static void on_answer_made(GstPromise* promise, gpointer data) {
        auto* self = static_cast<WebrtcbinPhone*>(data);
        GstWebRTCSessionDescription* answer = nullptr;
        // The reply may be null or lack an answer; then no local description is set and answer()
        // ends by its timeout.
        if (const GstStructure* reply = gst_promise_get_reply(promise))
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(promise);
        if (!answer) return;
        g_signal_emit_by_name(self->rtc_, "set-local-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
    }
    static void on_gathering(GstElement* rtc, GParamSpec*, gpointer data) {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(rtc, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
            static_cast<WebrtcbinPhone*>(data)->gathered_ = true;
    }
    static void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
        auto* self = static_cast<WebrtcbinPhone*>(data);
        {
            std::lock_guard lock(self->mutex_);
            // A later channel replaces the earlier one, whose reference is given up here.
            if (self->channel_) g_object_unref(self->channel_);
            self->channel_ = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
        }
        g_signal_connect(channel, "on-open", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer d) {
                             static_cast<WebrtcbinPhone*>(d)->open_ = true;
                         }),
                         self);
        g_signal_connect(channel, "on-close", G_CALLBACK(+[](GstWebRTCDataChannel*, gpointer d) {
                             static_cast<WebrtcbinPhone*>(d)->open_ = false;
                         }),
                         self);
        g_signal_connect(channel, "on-message-string",
                         G_CALLBACK(+[](GstWebRTCDataChannel*, gchar* text, gpointer d) {
                             auto* me = static_cast<WebrtcbinPhone*>(d);
                             std::lock_guard lock(me->mutex_);
                             me->messages_ << QString::fromUtf8(text);
                         }),
                         self);
        // Read after the handlers are connected: a channel that opened before then emits no
        // further "on-open", and this check catches it.
        GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
        g_object_get(channel, "ready-state", &state, nullptr);
        if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) self->open_ = true;
    }

    GstElement* pipeline_ = nullptr;
    GstElement* rtc_ = nullptr;
    // Mutable so that the const messages() can lock it.
    mutable std::mutex mutex_;
    GstWebRTCDataChannel* channel_ = nullptr;
    QStringList messages_;
    std::atomic<bool> gathered_{false};
    std::atomic<bool> open_{false};
};

} // namespace hd::test
