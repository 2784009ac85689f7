// Opening FFmpeg's libraries by their versioned names and binding the functions the decoder uses.
#include "device/ffmpeg_library.h"

#include <QByteArray>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace hd {

namespace {

#define HD_STR2(x) #x
// Two steps are needed because # does not expand its argument: HD_STR expands the version macro
// first, so a major version of 9 gives "libavutil.so.9" and not the macro's name.
#define HD_STR(x) HD_STR2(x)
constexpr const char* AVUTIL_FILE = "libavutil.so." HD_STR(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* AVCODEC_FILE = "libavcodec.so." HD_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* SWSCALE_FILE = "libswscale.so." HD_STR(LIBSWSCALE_VERSION_MAJOR);
#undef HD_STR
#undef HD_STR2

std::once_flag once;
// Set once the attempt is over, whether it worked or not. `usable` and `error` are plain
// variables, so a reader outside call_once must see this true before touching them.
std::atomic<bool> loaded{false};
FfmpegLibrary table;
bool usable = false;
QString error;

// The libraries stay open for the life of the process: decoded pictures may still point at
// buffers freed through them.
void* open_library(const char* file) {
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of decoding.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    // Only the first error is kept, since later ones may merely follow from it.
    if (!handle && error.isEmpty()) error = QString::fromLocal8Bit(dlerror());
    return handle;
}

// Looks up one function and stores it in `slot`, whose type gives the cast. A missing function
// leaves the slot null and returns false.
template <typename F> bool bind(void* handle, F& slot, const char* name) {
    slot = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    if (!slot && error.isEmpty())
        error = QStringLiteral("FFmpeg's %1 is missing").arg(QString::fromLatin1(name));
    return slot != nullptr;
}

void open_all() {
    void* util = open_library(AVUTIL_FILE);
    // Each library is tried only after the one before it opened, so the error names the first that
    // failed.
    void* codec = util ? open_library(AVCODEC_FILE) : nullptr;
    void* scale = codec ? open_library(SWSCALE_FILE) : nullptr;
    if (!util || !codec || !scale) return;
    FfmpegLibrary& t = table;
    bool ok = bind(util, t.log_set_level, "av_log_set_level");
    // bind stands left of && so that it still runs after an earlier failure.
    ok = bind(util, t.malloc, "av_malloc") && ok;
    ok = bind(util, t.free, "av_free") && ok;
    ok = bind(util, t.pix_fmt_desc_get, "av_pix_fmt_desc_get") && ok;
    ok = bind(util, t.frame_alloc, "av_frame_alloc") && ok;
    ok = bind(util, t.frame_free, "av_frame_free") && ok;
    ok = bind(util, t.frame_unref, "av_frame_unref") && ok;
    ok = bind(codec, t.packet_alloc, "av_packet_alloc") && ok;
    ok = bind(codec, t.packet_free, "av_packet_free") && ok;
    ok = bind(codec, t.find_decoder, "avcodec_find_decoder") && ok;
    ok = bind(codec, t.alloc_context, "avcodec_alloc_context3") && ok;
    ok = bind(codec, t.free_context, "avcodec_free_context") && ok;
    ok = bind(codec, t.open, "avcodec_open2") && ok;
    ok = bind(codec, t.send_packet, "avcodec_send_packet") && ok;
    ok = bind(codec, t.receive_frame, "avcodec_receive_frame") && ok;
    ok = bind(scale, t.sws_cached_context, "sws_getCachedContext") && ok;
    ok = bind(scale, t.sws_free_context, "sws_freeContext") && ok;
    ok = bind(scale, t.sws_scale, "sws_scale") && ok;
    // The table may be partly filled here; `usable` stays false, so ffmpeg() does not hand it out.
    if (!ok) return;
    // Damaged pictures are dropped quietly; FFmpeg's own messages would only fill standard error.
    t.log_set_level(AV_LOG_QUIET);
    usable = true;
}

} // namespace

const FfmpegLibrary* ffmpeg() {
    // Callers arriving during the first attempt wait here until it ends, then see its result.
    std::call_once(once, [] {
        open_all();
        loaded.store(true, std::memory_order_release);
    });
    return usable ? &table : nullptr;
}

QString ffmpeg_error() {
    // Reading `error` before `loaded` is set would race with open_all writing it on another
    // thread.
    return loaded.load(std::memory_order_acquire) ? error : QString();
}

bool ffmpeg_loaded() {
    return loaded.load(std::memory_order_acquire) && usable;
}

} // namespace hd
