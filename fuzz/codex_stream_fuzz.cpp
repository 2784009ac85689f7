// Codex's `exec --json` event stream as a chat turn reads it: bytes as the pipe delivers them (a
// SEPARATOR marks where one read ends), split into lines and handed to the turn's reader.
#include "chat/codex_stream.h"
#include "chat/stream_reader.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

class StreamTurn : public CodexTurn {
  public:
    StreamTurn() : CodexTurn(QStringLiteral("/")) {}
    void take(Json& event) { handle(event); }
    long long spent() const { return tokens_; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LineReader reader;
    StreamTurn turn;
    const auto on_event = [&](Json& event) {
        fuzz::check(event.is_object(), "a line handed on that is not an object");
        turn.take(event);
    };
    for (const std::string_view piece : fuzz::pieces(data, size))
        reader.feed(QByteArrayView(piece.data(), qsizetype(piece.size())), on_event);
    reader.finish(on_event);
    (void)is_thread_id(turn.session_id());
    return 0;
}
