// The H.264 stream from the device's screen recorder as the mirror cuts it into access units.
// Each piece of an input is one read from the pipe; the byte after a piece says whether the pipe
// then went quiet (an idle flush). Without idle flushes the units are the stream cut, nothing
// lost or added; with them every unit is still whole bytes of the stream.
#include "device/h264_stream.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = fuzz::pieces(data, size);
    QByteArray input;
    QByteArray out;
    bool flushed = false;
    AccessUnitSplitter splitter([&](const QByteArray& unit) {
        fuzz::check(!unit.isEmpty(), "an empty access unit");
        out += unit;
    });
    splitter.set_mend_sink(
        [&](const QByteArray& unit) { fuzz::check(!unit.isEmpty(), "an empty mended unit"); });
    for (const std::string_view piece : parts) {
        if (piece.empty()) continue;
        const bool quiet = (static_cast<unsigned char>(piece.back()) & 1) != 0;
        splitter.feed(piece.data(), qsizetype(piece.size()));
        input.append(piece.data(), qsizetype(piece.size()));
        if (quiet && splitter.has_pending_picture()) {
            splitter.flush_idle();
            flushed = true;
        }
        fuzz::check(splitter.idle_ms() > 0 && splitter.idle_ms() <= 40, "an idle wait out of bounds");
    }
    splitter.finish();
    if (!flushed) fuzz::check(out == input, "the units are not the stream cut");
    return 0;
}
