/*
 * Cuts the screen's H.264 bytes into access units, decodes them to RGB images, and works out
 * recorder sizes and crops. Bytes enter through ScreenDecoder::feed, go through the splitter's
 * scan and reach take, which records and decodes each unit. A unit that an idle flush cut short
 * comes back through mend, which can replay the recorded units in a new decoder. Callbacks run
 * inside the caller's feed, flush_idle or finish without locks, so calls on one object must not
 * overlap. The caller must time flush_idle itself and call finish at the end, or the last unit
 * stays buffered.
 */
#include "device/h264_stream.h"

#include "device/adb.h"
#include "device/ffmpeg_library.h"

#include <cmath>

namespace hd {
namespace {

// Slices of an ordinary picture (1) and of a key picture (5).
bool is_vcl(int type) {
    return type == 1 || type == 5;
}
// NAL types that open a new access unit once the current one holds a picture.
bool opens_unit(int type) {
    return type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
}

} // namespace

// ---- access units

void AccessUnitSplitter::feed(const char* data, qsizetype size) {
    if (size <= 0) return;
    buf_.append(data, size);
    if (expect_start_) {
        // The last idle flush handed on a unit; the bytes that follow must begin a new one.
        qsizetype zeros = 0;
        while (zeros < buf_.size() && buf_[zeros] == 0)
            ++zeros;
        // flush_idle leaves trailing zeros in the buffer, so this count may span several reads.
        if (zeros == buf_.size()) return; // only zeros so far: wait
        expect_start_ = false;
        if (!(zeros >= 2 && buf_[zeros] == 1)) {
            // That unit was cut short: wait longer from now on, and hand it on again whole (to
            // the mending sink when there is one) once its end is found.
            ++premature_;
            // The wait grows 2, 4, 8, 16, 32 and then stays at 40 ms.
            idle_ms_ = std::min(idle_ms_ * 2, 40);
            // Together with the zeros the flush left in the buffer, this restores the stream's
            // exact bytes.
            buf_.prepend(last_flushed_);
            has_vcl_ = false; // found again by the scan from the unit's start
            mending_ = true;
        }
        last_flushed_.clear();
        scan_ = 0;
    }
    scan();
}

void AccessUnitSplitter::scan() {
    const uchar* b = reinterpret_cast<const uchar*>(buf_.constData());
    qsizetype p = scan_;
    // The NAL header at p + 3 and the byte after it must both be in the buffer. A start code split
    // between two reads is found on the next scan, which resumes at p.
    while (p + 4 < buf_.size()) {
        if (!(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1)) {
            ++p;
            continue;
        }
        const qsizetype header = p + 3;
        const int type = b[header] & 0x1f;
        // A zero before the three-byte start code belongs to it, so the cut falls before that
        // zero.
        const qsizetype start = (p > 0 && b[p - 1] == 0) ? p - 1 : p;
        // The slice header begins with the number of its first macroblock in Exp-Golomb code,
        // where a leading 1 bit means 0. Later slices of the same picture start with a 0 bit and
        // stay in the unit.
        const bool first_slice = is_vcl(type) && (b[header + 1] & 0x80);
        if (has_vcl_ && start > 0 && (opens_unit(type) || first_slice)) {
            emit_until(start);
            // Removing the front changed the buffer: the pointer is stale, and p must move back by
            // the bytes removed.
            b = reinterpret_cast<const uchar*>(buf_.constData());
            p -= start;
        }
        if (is_vcl(type)) has_vcl_ = true;
        p += 3;
    }
    scan_ = std::max<qsizetype>(0, p);
}

// Hands on the first `end` bytes. The unit is copied out and the state reset before the callback
// runs, so a new unit starts clean. `mending_` applies to this one unit only.
void AccessUnitSplitter::emit_until(qsizetype end) {
    const QByteArray unit = buf_.left(end);
    buf_.remove(0, end);
    has_vcl_ = false;
    const bool mended = mending_;
    mending_ = false;
    if (mended && mend_)
        mend_(unit);
    else
        sink_(unit);
}

void AccessUnitSplitter::flush_idle() {
    // Parameter sets alone are not flushed; they wait for the picture they precede.
    if (!has_vcl_) return;
    // Trailing zeros may be the front of the next start code: keep them.
    qsizetype end = buf_.size();
    while (end > 0 && buf_[end - 1] == 0)
        --end;
    // Kept until the next bytes show whether the unit was whole; feed puts it back if not.
    last_flushed_ = buf_.left(end);
    emit_until(end);
    scan_ = 0;
    expect_start_ = true;
}

void AccessUnitSplitter::finish() {
    if (!buf_.isEmpty()) emit_until(buf_.size());
    scan_ = 0;
    expect_start_ = false;
}

// ---- screen decoder

namespace {
// Looks for a NAL of type 5 behind any start code; one at the very end, without a header byte,
// does not count.
bool has_idr(const QByteArray& unit) {
    qsizetype at = 0;
    while ((at = unit.indexOf(QByteArrayView("\0\0\1", 3), at)) >= 0 && at + 3 < unit.size()) {
        if ((uchar(unit[at + 3]) & 0x1f) == 5) return true;
        at += 3;
    }
    return false;
}
// Limits the memory spent on units kept for a replay.
constexpr qsizetype MAX_KEPT = 64 * 1024 * 1024;
} // namespace

ScreenDecoder::ScreenDecoder(std::function<void(QImage)> out)
    : out_(std::move(out)), decoder_(std::make_unique<H264Decoder>()),
      splitter_([this](const QByteArray& unit) { take(unit); }) {
    // Both sinks capture `this`, so they are valid only while this object stays where it is.
    splitter_.set_mend_sink([this](const QByteArray& unit) { mend(unit); });
}

ScreenDecoder::~ScreenDecoder() = default;

bool ScreenDecoder::ok() const {
    return decoder_->ok();
}

void ScreenDecoder::set_crop(const std::optional<QRect>& box) {
    // Remembered here as well because mend replaces the decoder, and a new one has no crop.
    crop_ = box;
    decoder_->set_crop(box);
}

void ScreenDecoder::take(const QByteArray& unit) {
    // A key picture needs no earlier picture, so the replay list starts again from it and an
    // earlier overflow is over.
    if (has_idr(unit)) {
        kept_.clear();
        kept_bytes_ = 0;
        overflow_ = false;
    }
    if (!overflow_) {
        kept_.push_back(unit);
        kept_bytes_ += unit.size();
        // Part of a list is no use for a replay, so all of it goes and nothing is kept until the
        // next key picture. Decoding carries on regardless.
        if (kept_bytes_ > MAX_KEPT) {
            overflow_ = true;
            kept_.clear();
            kept_bytes_ = 0;
        }
    }
    decoder_->decode(unit, out_);
}

void ScreenDecoder::mend(const QByteArray& unit) {
    ++mended_;
    if (overflow_ || kept_.empty() || has_idr(unit)) {
        // Nothing to replay from: decode it as it is (a key picture needs nothing before it).
        if (has_idr(unit)) {
            // The old decoder has already taken in the short version of this key picture.
            decoder_ = std::make_unique<H264Decoder>();
            decoder_->set_crop(crop_);
        }
        take(unit);
        return;
    }
    // The decoder saw the picture cut short: replay from the last key picture with it whole.
    kept_.back() = unit;
    decoder_ = std::make_unique<H264Decoder>();
    decoder_->set_crop(crop_);
    // Earlier pictures were already shown, so they are decoded without output just to rebuild the
    // references. With K, P1 and a short P2 kept, K and P1 run silently and only the whole P2
    // reaches out_.
    for (size_t i = 0; i + 1 < kept_.size(); ++i)
        decoder_->decode_only(kept_[i]);
    decoder_->decode(unit, out_);
}

// ---- decoder

struct H264Decoder::Impl {
    const FfmpegLibrary* av = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;

    ~Impl() {
        // Without the library nothing was allocated, and there are no functions to free with.
        if (!av) return;
        av->sws_free_context(sws);
        av->frame_free(&frame);
        av->packet_free(&packet);
        av->free_context(&ctx);
    }
};

// Each early return leaves a member null, which ok() reports and the decode methods check, so a
// failed setup makes them do nothing.
H264Decoder::H264Decoder() : d_(std::make_unique<Impl>()) {
    const FfmpegLibrary* av = ffmpeg();
    if (!av) return;
    d_->av = av;
    const AVCodec* codec = av->find_decoder(AV_CODEC_ID_H264);
    if (!codec) return;
    d_->ctx = av->alloc_context(codec);
    if (!d_->ctx) return;
    // Pictures come out as soon as their unit is in; slices share the work between cores.
    d_->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    d_->ctx->thread_type = FF_THREAD_SLICE;
    // Zero lets FFmpeg choose the number of threads.
    d_->ctx->thread_count = 0;
    if (av->open(d_->ctx, codec, nullptr) < 0) {
        // free_context also sets the pointer to null, so ok() turns false.
        av->free_context(&d_->ctx);
        return;
    }
    d_->packet = av->packet_alloc();
    d_->frame = av->frame_alloc();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
H264Decoder::~H264Decoder() = default;

bool H264Decoder::ok() const {
    return d_->ctx && d_->packet && d_->frame;
}

int H264Decoder::decode_only(const QByteArray& unit) {
    if (!ok() || unit.isEmpty()) return 0;
    // The packet borrows the unit's bytes and does not own them; the cast only satisfies FFmpeg's
    // non-const field.
    d_->packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(unit.constData()));
    d_->packet->size = int(unit.size());
    int pictures = 0;
    if (d_->av->send_packet(d_->ctx, d_->packet) < 0) return 0;
    // One unit may yield no picture or several, so frames are drained until the decoder has none
    // left.
    while (d_->av->receive_frame(d_->ctx, d_->frame) == 0) {
        ++pictures;
        d_->av->frame_unref(d_->frame);
    }
    return pictures;
}

void H264Decoder::decode(const QByteArray& unit, const std::function<void(QImage)>& out) {
    if (!ok() || unit.isEmpty()) return;
    d_->packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(unit.constData()));
    d_->packet->size = int(unit.size());
    if (d_->av->send_packet(d_->ctx, d_->packet) < 0) return;
    AVFrame* f = d_->frame;
    while (d_->av->receive_frame(d_->ctx, f) == 0) {
        const int fw = f->width, fh = f->height;
        QRect box(0, 0, fw, fh);
        if (crop_) {
            // Left plus width is used because QRect::right() is one less than the edge. Clamping
            // keeps the box inside pictures smaller than expected.
            const int x0 = std::clamp(crop_->left(), 0, fw),
                      x1 = std::clamp(crop_->left() + crop_->width(), 0, fw);
            const int y0 = std::clamp(crop_->top(), 0, fh),
                      y1 = std::clamp(crop_->top() + crop_->height(), 0, fh);
            const QRect cut(x0, y0, x1 - x0, y1 - y0);
            // A crop that misses the picture or covers it all leaves the full frame.
            if (!cut.isEmpty() && (cut.width() < fw || cut.height() < fh)) box = cut;
        }
        // Chroma planes of 4:2:0 pictures start on even pixels.
        if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
            // The box is moved, not widened: a top of 101 becomes 100 with the same height.
            box.moveLeft(box.left() & ~1);
            box.moveTop(box.top() & ~1);
        }
        // The scaler's vector code may write a little past the end of a line, so the picture's
        // buffer is padded; the image owns it and frees it with itself.
        const int stride = (box.width() * 3 + 63) & ~63;
        auto* pixels = static_cast<uchar*>(d_->av->malloc(size_t(stride) * size_t(box.height()) + 256));
        if (!pixels) {
            d_->av->frame_unref(f);
            continue;
        }
        QImage image(
            pixels, box.width(), box.height(), stride, QImage::Format_RGB888,
            [](void* p) { ffmpeg()->free(p); }, pixels);
        // Source and target sizes match, so this converts colours without scaling. The context is
        // reused until the size or format changes.
        d_->sws = d_->av->sws_cached_context(d_->sws, box.width(), box.height(), AVPixelFormat(f->format),
                                             box.width(), box.height(), AV_PIX_FMT_RGB24, SWS_POINT, nullptr,
                                             nullptr, nullptr);
        if (!d_->sws || image.isNull()) {
            d_->av->frame_unref(f);
            continue;
        }
        const AVPixFmtDescriptor* desc = d_->av->pix_fmt_desc_get(AVPixelFormat(f->format));
        const uint8_t* src[4] = {};
        for (int plane = 0; plane < 4 && f->data[plane]; ++plane) {
            const bool chroma = plane == 1 || plane == 2;
            const int sx = chroma && desc ? desc->log2_chroma_w : 0;
            const int sy = chroma && desc ? desc->log2_chroma_h : 0;
            const int bytes =
                desc ? std::max(1, desc->comp[std::min(plane, desc->nb_components - 1)].step) : 1;
            // Moves each plane to the crop's corner, using the chroma shifts. For 4:2:0 with
            // planes of one byte a sample, a box at (100, 40) starts luma at row 40, byte 100, and
            // chroma at row 20, byte 50.
            src[plane] = f->data[plane] + (box.top() >> sy) * f->linesize[plane] + (box.left() >> sx) * bytes;
        }
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int dst_stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        const int height = d_->av->sws_scale(d_->sws, src, f->linesize, 0, box.height(), dst, dst_stride);
        // Only after scaling, since `src` points into the frame's buffers.
        d_->av->frame_unref(f);
        if (height > 0 && !image.isNull()) out(std::move(image));
    }
}

bool h264_available() {
    // The static runs once, so the environment is read only on the first call, and with the
    // variable set the libraries are not opened here.
    static const bool available = [] {
        if (qEnvironmentVariable("HARROWDECK_NO_FFMPEG") == QLatin1String("1")) return false;
        H264Decoder probe;
        return probe.ok();
    }();
    return available;
}

// ---- recorder sizes

QStringList size_candidates(const std::optional<DisplaySize>& display) {
    QStringList out{QString()};
    if (!display) {
        out << QStringLiteral("800x1280") << QStringLiteral("720x1280") << QStringLiteral("480x800");
        return out;
    }
    // Rounds down to whole blocks: 1080 × 2400 at 0.67 gives 723 and 1608, hence "720x1600". A 400
    // side at 0.34 gives 128 and is raised to 160.
    auto side = [](int v, double factor) { return std::max(160, int(v * factor) / 16 * 16); };
    for (double factor : {0.67, 0.5, 0.34})
        out << QStringLiteral("%1x%2").arg(side(display->width, factor)).arg(side(display->height, factor));
    return out;
}

std::optional<QRect> letterbox_crop(const std::optional<DisplaySize>& native, const QString& canvas,
                                    int rotation) {
    if (!native || native->width <= 0 || native->height <= 0) return std::nullopt;
    long cw = native->width, ch = native->height;
    if (!canvas.isEmpty()) {
        const QStringList parts = canvas.split(QLatin1Char('x'));
        if (parts.size() != 2) return std::nullopt;
        cw = parts[0].toLong();
        ch = parts[1].toLong();
        if (cw <= 0 || ch <= 0) return std::nullopt;
    }
    // A quarter turn either way swaps the picture's sides; a half turn does not.
    const bool turned = rotation % 4 == 1 || rotation % 4 == 3;
    const long lw = turned ? native->height : native->width;
    const long lh = turned ? native->width : native->height;
    if (lw == lh) return std::nullopt;
    // Cross-multiplying compares the shapes without rounding. Here the picture fills the width:
    // native 1080 × 2400 turned once on "720x1600" is 720 × 324, placed at y 638.
    if (cw * lh <= ch * lw) {
        const long fit_h = std::min<long>(ch, long(std::nearbyint(double(cw) * lh / lw)));
        if (fit_h >= ch) return std::nullopt;
        const long y0 = (ch - fit_h) / 2;
        return QRect(0, int(y0), int(cw), int(fit_h));
    }
    // Otherwise it fills the height: native 1920 × 1200 turned once on its own canvas is 750 wide,
    // placed at x 585.
    const long fit_w = std::min<long>(cw, long(std::nearbyint(double(ch) * lw / lh)));
    if (fit_w >= cw) return std::nullopt;
    const long x0 = (cw - fit_w) / 2;
    return QRect(int(x0), 0, int(fit_w), int(ch));
}

} // namespace hd
