#pragma once
// The pieces of the device screen's H.264 stream that need no thread and no window: cutting the
// raw Annex B byte stream into access units, decoding one access unit into an RGB image, and the
// capture sizes and letterbox crop of the device's screen recorder.
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace hd {

struct DisplaySize;

// Cuts an Annex B stream into whole access units. A unit is handed on as soon as the next one
// begins, or, since the recorder sends a frame only when the screen changes, as soon as the
// pipe has been quiet for a moment after a picture's slice (flush_idle), so a frame never waits
// for the next one. A flush that turns out to have cut a unit short (the bytes that follow do
// not begin a new unit) makes later flushes wait longer.
class AccessUnitSplitter {
  public:
    using Sink = std::function<void(const QByteArray& unit)>;
    explicit AccessUnitSplitter(Sink sink) : sink_(std::move(sink)) {}

    void feed(const char* data, qsizetype size);
    // The pipe has been quiet for idle_ms(): hands on a unit that holds a picture.
    void flush_idle();
    // End of stream: hands on whatever is left.
    void finish();
    // Whether a unit holding a picture is waiting for its end.
    bool has_pending_picture() const { return has_vcl_; }
    // How long the pipe must be quiet before flush_idle.
    int idle_ms() const { return idle_ms_; }
    int premature_flushes() const { return premature_; }
    // Where a unit goes that an idle flush handed on cut short, once it is whole (else the
    // ordinary sink gets it again).
    void set_mend_sink(Sink mend) { mend_ = std::move(mend); }

  private:
    void scan();
    void emit_until(qsizetype end);

    Sink sink_;
    Sink mend_;
    QByteArray buf_;
    QByteArray last_flushed_;
    bool mending_ = false;
    qsizetype scan_ = 0;
    bool has_vcl_ = false;
    bool expect_start_ = false;
    int idle_ms_ = 2;
    int premature_ = 0;
};

// One FFmpeg H.264 decoder fed whole access units; each decoded picture comes back as a packed
// 24-bit RGB image that owns its pixels, cut to the crop box when one is set.
class H264Decoder {
  public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    bool ok() const;
    void set_crop(const std::optional<QRect>& box) { crop_ = box; }
    // Decodes one unit; every picture it yields goes to `out`. Bad data is dropped.
    void decode(const QByteArray& unit, const std::function<void(QImage)>& out);
    // Decodes without converting to RGB (for measuring the decoder alone); the pictures yielded.
    int decode_only(const QByteArray& unit);

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::optional<QRect> crop_;
};

// The screen stream from bytes to pictures: access units cut as above and decoded. A picture that
// an idle flush cut short is mended once its rest arrives: the decoder starts again from the last
// key picture, so the damage does not last until the next one.
class ScreenDecoder {
  public:
    explicit ScreenDecoder(std::function<void(QImage)> out);
    ~ScreenDecoder();
    bool ok() const;
    void set_crop(const std::optional<QRect>& box);
    void feed(const char* data, qsizetype size) { splitter_.feed(data, size); }
    void flush_idle() { splitter_.flush_idle(); }
    void finish() { splitter_.finish(); }
    bool has_pending_picture() const { return splitter_.has_pending_picture(); }
    int idle_ms() const { return splitter_.idle_ms(); }
    int mended() const { return mended_; }

  private:
    void take(const QByteArray& unit);
    void mend(const QByteArray& unit);

    std::function<void(QImage)> out_;
    std::unique_ptr<H264Decoder> decoder_;
    AccessUnitSplitter splitter_;
    std::optional<QRect> crop_;
    std::vector<QByteArray> kept_; // the units since the last key picture
    qsizetype kept_bytes_ = 0;
    bool overflow_ = false;
    int mended_ = 0;
};

// Whether FFmpeg's H.264 decoder can run here (worked out once). HARROWDECK_NO_FFMPEG=1 in the
// environment makes the program behave as on a machine without it.
bool h264_available();

// The recorder's capture sizes to try, in order: "" (its native size), then 0.67, 0.5 and 0.34 of
// the display in whole 16-pixel blocks of at least 160, or three fixed sizes without a display.
QStringList size_candidates(const std::optional<DisplaySize>& display);

// The part of the recorder's canvas that holds the picture when the screen is turned: `canvas`
// is the size asked for ("" for native), `rotation` quarter turns. None when nothing is cut.
std::optional<QRect> letterbox_crop(const std::optional<DisplaySize>& native, const QString& canvas,
                                    int rotation);

} // namespace hd
