// Codex's rollout files (<codex home>/sessions/YYYY/MM/DD/rollout-*.jsonl) as the usage and
// rate-limit readers read them. The pieces of an input are appended one after another, the file
// read after each (continuing from where the last read stopped); the result must be what one
// read of the whole file gives.
#include "agent_cli/codex_status_readers.h"
#include "fuzz/fuzz_support.h"

#include <QDate>

using namespace hd;
using namespace hd::codex;

namespace {

const QString& rollout() {
    static const QString path = [] {
        const QDate d = QDate::currentDate();
        return sessions_root() + QStringLiteral("/%1/%2/%3/rollout-2026-12-15T08-31-51-fuzz.jsonl")
                                     .arg(d.year(), 4, 10, QLatin1Char('0'))
                                     .arg(d.month(), 2, 10, QLatin1Char('0'))
                                     .arg(d.day(), 2, 10, QLatin1Char('0'));
    }();
    return path;
}

bool same(const RolloutState& a, const RolloutState& b) {
    return a.cwd == b.cwd && a.model == b.model && a.usage == b.usage && a.counted == b.counted &&
           a.rate_limits == b.rate_limits;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString& file = rollout();
    fuzz::remove_file(file);
    UsageCache growing;
    std::optional<RolloutState> last;
    bool first = true;
    for (const std::string_view piece : fuzz::pieces(data, size)) {
        fuzz::write_file(file, piece, !first);
        first = false;
        last = read_rollout(file, growing);
        fuzz::check(last.has_value(), "a readable rollout gave nothing");
        (void)last->usage.percent();
        (void)last->usage.remaining();
    }
    UsageCache fresh;
    const std::optional<RolloutState> whole = read_rollout(file, fresh);
    fuzz::check(whole.has_value() && same(*whole, *last), "reading a growing rollout gave other figures");
    if (const auto limits = read_usage_limits(fresh)) {
        for (const auto& l : {limits->primary, limits->secondary})
            if (l) (void)fmt_window(l->window_minutes);
    }
    (void)read_usage(fuzz::sandbox(), fresh);
    return 0;
}
