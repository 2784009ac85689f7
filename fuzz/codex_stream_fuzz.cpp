// Codex's `exec --json` event stream as a chat turn reads it: bytes as the pipe delivers them (a
// SEPARATOR marks where one read ends), split into lines and handed to the turn's reader, which
// must take or refuse each line as the tree parser of event lines does.
#include "chat/codex_event.h"
#include "chat/codex_invocation.h"
#include "chat/codex_turn.h"
#include "chat/stream_reader.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

class StreamTurn : public CodexTurn {
  public:
    StreamTurn() : CodexTurn(QStringLiteral("/")) {}
    void take(QByteArrayView line) { handle_line(line); }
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
    CodexEvent event;
    const auto on_line = [&](QByteArrayView line) {
        fuzz::check(read_codex_event(line, event) == parse_event_line(line).is_object(),
                    "a line the Codex reader and the tree parser judge differently");
        turn.take(line);
    };
    for (const std::string_view piece : fuzz::pieces(data, size))
        reader.feed_lines(QByteArrayView(piece.data(), qsizetype(piece.size())), on_line);
    reader.finish_lines(on_line);
    (void)is_thread_id(turn.session_id());
    return 0;
}
