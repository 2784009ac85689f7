// Claude Code's session transcripts (~/.claude/projects/<folder>/<id>.jsonl) as the usage readers
// and the chat's resume read them. The pieces of an input are appended to the file one after
// another, the usage read after each (continuing from where the last read stopped); the result
// must be what one read of the whole file gives. The whole file is then replayed into feed items.
#include "agent_cli/claude_status_transcripts.h"
#include "chat/transcript_replay.h"
#include "fuzz/fuzz_support.h"

using namespace hd;

namespace {

const QString& project() {
    static const QString path = fuzz::sandbox() + QStringLiteral("/project");
    return path;
}

const QString& transcript() {
    static const QString path =
        transcript_folder(project()) + QStringLiteral("/9792f6e5-3ca4-4c72-ae37-93d81e4d2749.jsonl");
    return path;
}

void use(const Usage& u) {
    (void)u.window();
    (void)u.percent();
    (void)u.remaining();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString& file = transcript();
    fuzz::remove_file(file);
    UsageCache growing;
    std::optional<Usage> last;
    bool first = true;
    for (const std::string_view piece : fuzz::pieces(data, size)) {
        fuzz::write_file(file, piece, !first);
        first = false;
        last = read_transcript(file, growing);
        fuzz::check(last.has_value(), "a readable transcript gave no usage");
        use(*last);
    }
    UsageCache fresh;
    const std::optional<Usage> whole = read_transcript(file, fresh);
    fuzz::check(whole.has_value() && *whole == *last, "reading a growing transcript gave other figures");
    (void)read_session_usage(project(), QStringLiteral("9792f6e5-3ca4-4c72-ae37-93d81e4d2749"), fresh);

    const Replay replay = read_replay(file, QStringLiteral("default"), true);
    fuzz::check(replay.items.size() <= REPLAY_MAX + REPLAY_MAX, "a replay past its limit");
    for (const FeedItem& item : replay.items)
        (void)item.kind_name();
    if (replay.usage) use(*replay.usage);
    return 0;
}
