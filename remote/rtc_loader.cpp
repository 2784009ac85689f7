// Opening the WebRTC module and handing its makers out behind rtc_video.h and rtc_channels.h.
#include "remote/rtc_module.h"

#include "base/background_work.h"
#include "base/module_files.h"
#include "device/h264_stream.h"
#include "device/retired_threads.h"
#include "remote/frame_slot.h"

#include <QPointer>
#include <QThread>
#include <vector>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace hd::remote {

namespace {

using Entry = const RtcModuleTable* (*)(const RtcHost*);

// The module receives the address of this object, not a copy, so it has static storage and never
// changes.
const RtcHost HOST = {RTC_MODULE_VERSION, &retire_thread, &try_parse_json};

// The outcome of the one attempt to open the module. tried is stored after table and error are
// final, so a thread that reads it as true may read both without going through call_once.
struct Loaded {
    std::once_flag once;
    std::atomic<bool> tried{false};
    const RtcModuleTable* table = nullptr;
    QString error;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

const RtcModuleTable* open_table(QString* error) {
#if HD_NO_RTC_MODULE
    *error = QStringLiteral("this build has no WebRTC (GStreamer's webrtcbin or libnice was missing)");
    return nullptr;
#endif
    const OpenedModule module = open_module(QString::fromLatin1(RTC_MODULE_FILE), RTC_MODULE_VARIABLE);
    if (!module.handle) {
        *error = module.error;
        return nullptr;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(module.handle, RTC_MODULE_ENTRY));
    if (!entry) {
        *error = QStringLiteral("%1 has no entry point %2").arg(module.file, QLatin1String(RTC_MODULE_ENTRY));
        return nullptr;
    }
    const RtcModuleTable* table = entry(&HOST);
    // Both sides compare versions: the module answers nullptr to a host it does not fit, and a
    // table with another number is refused here before one of its function pointers is called.
    if (!table || table->version != RTC_MODULE_VERSION) {
        *error = QStringLiteral("%1 belongs to another build of Harrowdeck").arg(module.file);
        return nullptr;
    }
    return table;
}

// HARROWDECK_NO_WEBRTC=1: the program behaves as on a machine without the stack, and does not
// open the module for it.
bool switched_off() {
    return qEnvironmentVariable("HARROWDECK_NO_WEBRTC") == QLatin1String("1");
}

// The start-up off the UI thread, and who waits for it (both on the UI thread).
struct WarmUp {
    bool started = false;
    std::atomic<bool> done{false};
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

WarmUp& warm_up() {
    static WarmUp state;
    return state;
}

} // namespace

bool rtc_ready() {
    return warm_up().done;
}

// Three cases: the start-up is over and the call is delivered; it is running and the call joins
// the list; or this first call also starts the thread. started and waiting need no lock because
// they are touched on the UI thread alone.
void when_rtc_ready(QObject* receiver, std::function<void()> then) {
    WarmUp& state = warm_up();
    if (state.done) {
        deliver_to(QPointer<QObject>(receiver), std::move(then));
        return;
    }
    state.waiting.emplace_back(receiver, std::move(then));
    if (state.started) return;
    state.started = true;
    QThread* thread = QThread::create([] {
        // With WebRTC switched off the thread still runs to its end, so done turns true and the
        // waiting callers hear of it.
        if (!switched_off()) {
            // Each of these is worked out once and kept; asking here does the slow part.
            if (const RtcModuleTable* table = rtc_module()) {
                table->channels_available();
                table->video_available();
            }
            h264_available();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                WarmUp& s = warm_up();
                // Set before the callbacks run: one that calls when_rtc_ready() again takes the
                // delivery path instead of adding to a list that is no longer walked.
                s.done = true;
                auto waiting = std::move(s.waiting);
                s.waiting.clear();
                for (auto& [who, fn] : waiting)
                    if (who) fn();
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("webrtc-start"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// call_once makes a second caller wait while the first opens the module; after that both read the
// same table. A failure is kept like a success and is reported once on stderr.
const RtcModuleTable* rtc_module() {
    Loaded& state = loaded();
    std::call_once(state.once, [&state] {
        state.table = open_table(&state.error);
        state.tried = true;
#if !HD_NO_RTC_MODULE
        if (!state.table)
            std::fprintf(stderr, "Harrowdeck: WebRTC could not be loaded: %s\n",
                         state.error.toLocal8Bit().constData());
#endif
    });
    return state.table;
}

QString rtc_module_error() {
    Loaded& state = loaded();
    // Reads tried instead of calling rtc_module(), so asking for the reason does not open the
    // module.
    return state.tried ? state.error : QString();
}

bool rtc_module_loaded() {
    Loaded& state = loaded();
    return state.tried && state.table != nullptr;
}

bool rtc_video_available() {
    if (switched_off()) return false;
    const RtcModuleTable* table = rtc_module();
    return table && table->video_available();
}

std::unique_ptr<RtcVideo> start_rtc_video(std::shared_ptr<FrameSlot> slot, const Json& ice_servers,
                                          QObject* context, RtcVideo::Events events) {
    if (!rtc_video_available() || !slot) return nullptr;
    // The check above has already opened the module and found its table, so rtc_module() cannot
    // give nullptr here.
    return rtc_module()->start_video(std::move(slot), ice_servers, context, std::move(events));
}

bool rtc_channels_available() {
    if (switched_off()) return false;
    const RtcModuleTable* table = rtc_module();
    return table && table->channels_available();
}

std::unique_ptr<RtcChannels> start_rtc_channels(QObject* context, RtcChannels::Events events) {
    if (!rtc_channels_available()) return nullptr;
    return rtc_module()->start_channels(context, std::move(events));
}

} // namespace hd::remote
