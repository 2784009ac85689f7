#pragma once
// What the two GStreamer peers of the module (the screen video and the data channels) share: a
// webrtcbin that offers once, when its candidates are gathered (or GATHER_MS after the offer became
// its local description, for a STUN or TURN server that does not answer), takes the phone's answer
// and candidates, and says when it is lost; the way back to the UI thread; and a worker thread
// whose end is waited for a bounded time. The GStreamer headers come first: GLib names struct
// fields after Qt's keywords.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>

#include "base/json_io.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

class QThread;

namespace hd::remote {
struct RtcHost;
}

namespace hd::remote::gst {

inline constexpr qint64 GATHER_MS = 1500;

// One webrtcbin in its pipeline. The stack's threads, the worker thread and the UI thread share
// it; GLib callbacks hold a reference of their own, so it lives as long as the last of them.
struct Peer {
    GstElement* pipeline = nullptr;
    GstElement* rtc = nullptr;
    std::atomic<bool> negotiating{false};
    std::atomic<bool> offered{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> closed{false};      // being taken down: no more offers
    std::atomic<qint64> local_set_at{-1}; // ms on `clock` when the offer became the local description
    QElapsedTimer clock;

    virtual ~Peer() = default;
    // On a stack thread, once: the offer {"sdp", "type": "offer"} with its candidates inside.
    virtual void offer_ready(const Json& sdp) = 0;
    // The connection failed or was closed, or the pipeline failed.
    virtual void lost() = 0;
};
using PeerRef = std::shared_ptr<Peer>;

// The peer behind a callback's data (a PeerRef* made by connect_peer or watch).
template <class T = Peer> T& peer_of(gpointer data) {
    return static_cast<T&>(**static_cast<PeerRef*>(data));
}
// Connects a GLib signal of `instance` to `callback`, whose data is a reference to the peer.
void connect_peer(gpointer instance, const char* signal, GCallback callback, const PeerRef& peer);

// Watches the peer's pipeline (errors) and webrtcbin (gathering done, connection lost); with
// `offer_when_needed`, the stack's "negotiation needed" asks for the offer.
void watch(const PeerRef& peer, bool offer_when_needed);
// Asks the stack for the one offer of the connection.
void create_offer(const PeerRef& peer);
// Sends the offer with what was gathered when gathering has taken longer than GATHER_MS.
void offer_if_gathering_is_slow(Peer& peer);
// The phone's answer to the offer (the first one wins); malformed descriptions are ignored.
void take_answer(Peer& peer, const QString& sdp, const QString& type);
// A phone's candidate line ("candidate:…", "a=" taken off) for the m-line at `mline`.
void take_candidate(Peer& peer, const QString& candidate, int mline);

// Whether GStreamer starts here and has all these elements.
bool elements_present(std::initializer_list<const char*> names);

// The way back to the UI thread: functions posted to `context` until cut() (or until the context
// is destroyed); nothing posted after cut() runs.
class UiLink {
  public:
    explicit UiLink(QObject* context) : context_(context) {}
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        if (alive_ && context_)
            QMetaObject::invokeMethod(context_.data(), std::move(fn), Qt::QueuedConnection);
    }
    void cut() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

  private:
    std::mutex mutex_;
    QPointer<QObject> context_;
    bool alive_ = true;
};

// A thread of its own for `worker`, which it takes (and deletes on that thread at the end). The
// destructor runs `last` on the thread, ends it and waits at most `wait_ms`: a stack that does not
// let go is left to end on its own, and the UI thread goes on.
class WorkerThread {
  public:
    WorkerThread(const QString& name, QObject* worker, std::function<void()> last, int wait_ms);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `fn` on the thread.
    void post(std::function<void()> fn);

  private:
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
    std::function<void()> last_;
    int wait_ms_ = 0;
};

// What the program lends the module, set when it is opened.
void set_host(const RtcHost* host);
std::optional<Json> parse_json(std::string_view text);

} // namespace hd::remote::gst
