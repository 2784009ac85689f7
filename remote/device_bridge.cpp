/*
 * Lets phones operate an attached Android device: list and pick it, send keys and text, follow its
 * log and watch its screen. handle() takes the device frames and handle_rtc() the video ones. Work
 * that needs a device first passes through with_listing(), which refreshes the list of devices and
 * sets serial_ to the target. Slow adb queries run on one worker thread through run_off_ui(),
 * which hands a result function back to the bridge's own thread, where the members are used. Log
 * lines are gathered and sent in batches by a timer.
 */
#include "remote/device_bridge.h"

#include "device/adb.h"
#include "device/device_input.h"
#include "device/logcat_worker.h"
#include "device/retired_threads.h"
#include "remote/rtc_module.h"
#include "remote/video_bridge.h"

#include <QMetaObject>
#include <QThread>
#include <mutex>

namespace hd::remote {

// No row may have code 0: key_code() returns 0 for an unknown name, and handle() drops the frame
// then.
const PhoneKey KEYS[13] = {
    {"back", KEY_BACK},
    {"home", KEY_HOME},
    {"recents", KEY_RECENTS},
    {"power", KEY_POWER},
    {"enter", KEY_ENTER},
    {"backspace", KEY_DEL},
    {"volup", KEY_VOL_UP},
    {"voldown", KEY_VOL_DOWN},
    {"up", 19},
    {"down", 20},
    {"left", 21},
    {"right", 22},
    {"tab", 61},
};

int key_code(const QString& name) {
    for (const PhoneKey& key : KEYS)
        if (name == QLatin1String(key.name)) return key.code;
    return 0;
}

// The match is exact, so "w", "" and anything else outside the list become "I".
QString log_level(const QString& asked) {
    static const QStringList levels{"V", "D", "I", "W", "E"};
    return levels.contains(asked) ? asked : QStringLiteral("I");
}

namespace {

// A field read as text; anything that is not a string counts as "".
QString field_text(const Json& payload, const char* key) {
    if (!payload.is_object()) return {};
    const auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                  : QString();
}

// Accepts loosely typed flags: a missing field, null, 0, "", [] and {} are false. Any other string
// is true, even "false".
bool truthy(const Json& payload, const char* key) {
    if (!payload.is_object()) return false;
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) return !it->get<std::string>().empty();
    return !it->empty();
}

Json typed(const char* type) {
    Json payload = Json::object();
    payload["type"] = type;
    return payload;
}

} // namespace

// The worker's way back: cut when the bridge goes, so a query that ends later delivers nothing.
struct DeviceBridge::Link {
    // Held while a result is posted, so the bridge cannot be destroyed between the check of
    // `bridge` and the post.
    std::mutex mutex;
    DeviceBridge* bridge = nullptr;
};

DeviceBridge::DeviceBridge(QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), cancel_(std::make_shared<AdbCancel>()) {
    link_->bridge = this;
    worker_ = new QThread;
    worker_->setObjectName(QStringLiteral("phone-device"));
    // Has no parent, because Qt refuses to move an object with a parent to another thread. It is
    // deleted when the thread finishes.
    jobs_ = new QObject;
    jobs_->moveToThread(worker_);
    connect(worker_, &QThread::finished, jobs_, &QObject::deleteLater);
    worker_->start();
    flush_timer_.setInterval(LOG_FLUSH_MS);
    connect(&flush_timer_, &QTimer::timeout, this, &DeviceBridge::flush_log);
}

DeviceBridge::~DeviceBridge() {
    {
        // The link is cut first: jobs still queued return at once, and the result of one under way
        // is thrown away.
        std::lock_guard lock(link_->mutex);
        link_->bridge = nullptr;
    }
    cancel_->cancel();
    stop_log();
    // A query under way gives up within moments; the thread is deleted once it has ended.
    worker_->quit();
    retire_thread(worker_);
}

// `work` runs on the worker thread and returns what to do afterwards on the bridge's thread, or an
// empty function for nothing. Jobs run one at a time in the order they were posted. `work` must
// use its own copies and leave the bridge's members to the returned function.
void DeviceBridge::run_off_ui(std::function<std::function<void()>()> work) {
    std::shared_ptr<Link> link = link_;
    QMetaObject::invokeMethod(
        jobs_,
        [link, work = std::move(work)] {
            {
                std::lock_guard lock(link->mutex);
                if (!link->bridge) return;
            }
            // Run without the lock: a slow adb query must not keep the destructor waiting for the
            // mutex.
            std::function<void()> done = work();
            std::lock_guard lock(link->mutex);
            // The bridge is the receiver, so Qt also drops a posted result if the bridge is
            // destroyed before it is delivered.
            if (link->bridge && done)
                QMetaObject::invokeMethod(link->bridge, std::move(done), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void DeviceBridge::with_listing(std::function<void()> then) {
    // The device chosen now is stored with the request. Requests that come while a listing is
    // under way share its result instead of starting another.
    waiting_for_listing_.push_back({chosen_, std::move(then)});
    if (listing_under_way_) return;
    listing_under_way_ = true;
    // The job holds its own reference, since it may still be running after the bridge has gone.
    std::shared_ptr<AdbCancel> cancel = cancel_;
    run_off_ui([this, cancel]() -> std::function<void()> {
        DeviceListing listing = list_attached(cancel.get());
        return [this, listing = std::move(listing)] { took_listing(listing); };
    });
}

void DeviceBridge::took_listing(const DeviceListing& listing) {
    listing_under_way_ = false;
    listing_ = listing;
    std::vector<Waiting> waiting;
    // The flag is cleared and the queue swapped out before any request runs, so one that calls
    // with_listing() again starts a fresh listing and does not grow the vector being walked.
    waiting.swap(waiting_for_listing_);
    // Each request goes to the device that was chosen when it came.
    for (Waiting& w : waiting) {
        // Example: text arrives while A is chosen, then a "pick" chooses B before the listing is
        // back. The text runs with serial_ set for A, the pick with B.
        serial_ = target_serial(listing_, w.chosen);
        w.then();
    }
    // The loop leaves serial_ at the last request's device; this brings it back in line with the
    // current choice.
    serial_ = target_serial(listing_, chosen_);
}

DeviceInput* DeviceBridge::input() {
    return input_for(listing_.adb, serial_);
}

// Makes the queue at the first use of an adb and serial pair and returns the same one afterwards.
// `queue` refers to the stored entry, so assigning to it keeps the new object, which the bridge
// owns as its parent.
DeviceInput* DeviceBridge::input_for(const QString& adb, const QString& serial) {
    // One queue per device, so input for one never cuts short what waits for another.
    DeviceInput*& queue = inputs_[adb + QLatin1Char('\n') + serial];
    if (!queue) {
        queue = new DeviceInput(this);
        queue->set_target(adb, serial);
    }
    return queue;
}

void DeviceBridge::handle(const Json& payload) {
    const QString type = field_text(payload, "type");
    if (type == QLatin1String("list")) {
        with_listing([this] { emit event(devices_payload(listing_, serial_)); });
    } else if (type == QLatin1String("pick")) {
        // Set before with_listing(), which records chosen_ for this very request.
        chosen_ = field_text(payload, "serial");
        with_listing([this] {
            // A running log moves to the newly picked device at the level it had.
            if (log_worker_) start_log(log_level_);
            emit event(devices_payload(listing_, serial_));
        });
    } else if (type == QLatin1String("info")) {
        with_listing([this] {
            // Copied on the bridge's thread, because serial_ and listing_ may change before the
            // worker gets to the query.
            const QString serial = serial_, adb = listing_.adb;
            std::shared_ptr<AdbCancel> cancel = cancel_;
            run_off_ui([this, serial, adb, cancel]() -> std::function<void()> {
                Json info = info_payload(serial, adb, cancel.get());
                return [this, info = std::move(info)] { emit event(info); };
            });
        });
    } else if (type == QLatin1String("key")) {
        // Only the table's keys: a phone names a key, never a code.
        const int code = key_code(field_text(payload, "key"));
        if (code == 0) return;
        with_listing([this, code] {
            if (!serial_.isEmpty()) input()->send_key(code);
        });
    } else if (type == QLatin1String("text")) {
        const QString text = field_text(payload, "s");
        if (text.isEmpty()) return;
        with_listing([this, text] {
            if (!serial_.isEmpty()) input()->type_text(text);
        });
    } else if (type == QLatin1String("logcat")) {
        // Numbers the log requests, since starting has to wait for a listing. Example: "on" takes
        // 1 and "off" takes 2 before the listing arrives; the first request then finds 1 != 2 and
        // starts nothing.
        const int ask = ++log_asks_;
        if (!truthy(payload, "on")) {
            stop_log();
            return;
        }
        QString level = field_text(payload, "level");
        if (level.isEmpty()) level = QStringLiteral("I");
        with_listing([this, ask, level] {
            if (ask == log_asks_) start_log(level);
        });
    }
}

void DeviceBridge::handle_rtc(const QString& client, const Json& payload) {
    if (field_text(payload, "type") != QLatin1String("want")) {
        // A "stop" while the stack is still being opened takes back that phone's "want".
        if (field_text(payload, "type") == QLatin1String("stop")) wanting_.remove(client);
        // Nothing before the first "want".
        if (video_) video_->handle(client, payload);
        return;
    }
    // The WebRTC stack (GStreamer, FFmpeg) is opened off the UI thread the first time.
    wanting_.insert(client);
    when_rtc_ready(this, [this, client] {
        // remove() succeeds once per phone, so several "want" frames sent while the stack was
        // opening lead to a single want().
        if (wanting_.remove(client)) want(client);
    });
}

void DeviceBridge::want(const QString& client) {
    // Asked only now, after the attempt to open the stack has ended.
    if (!VideoBridge::available()) {
        Json answer = typed("unavailable");
        answer["why"] = VideoBridge::unavailable_sentence().toStdString();
        emit rtc(client, answer);
        return;
    }
    if (!video_) {
        // Input from the video side goes through the same per-device queue as keys and text, so
        // they keep one order.
        video_ = new VideoBridge([this](const QString& adb, const QString& serial,
                                        const QStringList& args) { input_for(adb, serial)->send(args); },
                                 this);
        connect(video_, &VideoBridge::signal, this, &DeviceBridge::rtc);
    }
    // While a stream runs (or starts) another "want" asks for nothing new.
    if (video_->busy()) return;
    // The number from begin() is carried through both waits, the listing and the size query, and
    // handed back to fail() or start() to say which attempt is meant.
    const int start = video_->begin(client);
    with_listing([this, start] {
        if (serial_.isEmpty()) {
            video_->fail(start, QStringLiteral("no device or emulator attached"));
            return;
        }
        const QString adb = listing_.adb, serial = serial_;
        std::shared_ptr<AdbCancel> cancel = cancel_;
        run_off_ui([this, start, adb, serial, cancel]() -> std::function<void()> {
            const auto size = display_size(serial, adb, cancel.get());
            // A size that could not be read becomes an invalid QSize, and the stream is started
            // all the same.
            const QSize display = size ? QSize(size->width, size->height) : QSize();
            return [this, start, adb, serial, display] { video_->start(start, adb, serial, display); };
        });
    });
}

void DeviceBridge::start_log(const QString& asked) {
    // The phone gets an empty "log" with a note here, and no "logstate", because no log was
    // started.
    if (listing_.adb.isEmpty() || serial_.isEmpty()) {
        Json note = typed("log");
        note["lines"] = Json::array();
        note["note"] = "no device attached";
        emit event(note);
        return;
    }
    const QString level = log_level(asked);
    // Ends the previous log and empties its buffer, so lines of two devices or levels never share
    // a batch. If one was running, the phone sees "logstate" off and then on.
    stop_log();
    log_level_ = level;
    log_worker_ = new LogcatWorker(listing_.adb, serial_, level, this);
    // Lines are only collected here. flush_log() sends them on the timer, which spares the phone
    // an event for each line.
    connect(log_worker_, &LogcatWorker::lines, this, [this](const QStringList& batch) { log_.add(batch); });
    log_worker_->start();
    flush_timer_.start();
    Json state = typed("logstate");
    state["on"] = true;
    state["level"] = level.toStdString();
    emit event(state);
}

void DeviceBridge::stop_log() {
    flush_timer_.stop();
    log_.clear();
    LogcatWorker* worker = log_worker_;
    // Without a running log no "logstate" is sent, so calling this again does no harm.
    if (!worker) return;
    // Cleared before the event below, so a receiver of it already finds no log running.
    log_worker_ = nullptr;
    // Disconnected before it is asked to stop, so lines it still reads while ending do not land in
    // the emptied buffer.
    worker->disconnect(this);
    // Never waited for here: a device that stopped answering must not hold the window.
    worker->request_stop();
    retire_thread(worker);
    Json state = typed("logstate");
    state["on"] = false;
    emit event(state);
}

void DeviceBridge::flush_log() {
    const QStringList batch = log_.take_batch();
    // The timer goes on ticking while the device is quiet; an empty batch sends nothing.
    if (batch.isEmpty()) return;
    Json lines = Json::array();
    for (const QString& line : batch)
        lines.push_back(line.toStdString());
    Json payload = typed("log");
    payload["lines"] = std::move(lines);
    emit event(payload);
}

void DeviceBridge::stop() {
    // Makes a "logcat" request still waiting for its listing out of date, so no log starts after
    // the stop.
    ++log_asks_;
    stop_log();
    stop_video();
}

void DeviceBridge::stop_video() {
    // A phone whose "want" still waits for the stack is no longer in the set when it is ready, so
    // no stream starts for it.
    wanting_.clear();
    if (video_) video_->stop();
}

void DeviceBridge::phone_left(const QString& client) {
    // The same for one phone: its pending "want" lapses, and a stream that exists is told that the
    // phone has gone.
    wanting_.remove(client);
    if (video_) video_->phone_left(client);
}

} // namespace hd::remote
