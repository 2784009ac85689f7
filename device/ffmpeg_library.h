#pragma once
// FFmpeg's decoder, scaler and utility libraries, opened the first time the screen stream needs
// them rather than linked at start: libavcodec pulls in some seventy libraries of its own (every
// encoder Debian builds it with), which a window that never mirrors a device should not map.
// The headers give the types; the functions are looked up in the libraries of the same major
// version, so a struct's layout always matches the code that reads it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QString>

namespace hd {

struct FfmpegLibrary {
    decltype(&::av_log_set_level) log_set_level = nullptr;
    decltype(&::av_malloc) malloc = nullptr;
    decltype(&::av_free) free = nullptr;
    decltype(&::av_pix_fmt_desc_get) pix_fmt_desc_get = nullptr;
    decltype(&::av_frame_alloc) frame_alloc = nullptr;
    decltype(&::av_frame_free) frame_free = nullptr;
    decltype(&::av_frame_unref) frame_unref = nullptr;
    decltype(&::av_packet_alloc) packet_alloc = nullptr;
    decltype(&::av_packet_free) packet_free = nullptr;
    decltype(&::avcodec_find_decoder) find_decoder = nullptr;
    decltype(&::avcodec_alloc_context3) alloc_context = nullptr;
    decltype(&::avcodec_free_context) free_context = nullptr;
    decltype(&::avcodec_open2) open = nullptr;
    decltype(&::avcodec_send_packet) send_packet = nullptr;
    decltype(&::avcodec_receive_frame) receive_frame = nullptr;
    decltype(&::sws_getCachedContext) sws_cached_context = nullptr;
    decltype(&::sws_freeContext) sws_free_context = nullptr;
    decltype(&::sws_scale) sws_scale = nullptr;
};

// The libraries' functions, opening them on the first call (from any thread, once); nullptr when
// one of them or one of its functions is missing, and then on every later call too.
const FfmpegLibrary* ffmpeg();
// Why they could not be opened ("" while they could, or were not tried yet).
QString ffmpeg_error();
// Whether they have been opened, without opening them.
bool ffmpeg_loaded();

} // namespace hd
