/*
 * Passes each notice to the sink, or holds it in pending until one is set. One mutex guards the
 * keys, the queue and the sink, and stays locked while the sink runs, so a sink that calls back
 * into these functions would deadlock.
 */
#include "base/notices.h"

#include <QSet>
#include <cstdio>
#include <mutex>

namespace hd {
namespace {

struct Notices {
    std::mutex mutex;
    QSet<QString> said;
    QStringList pending;
    NoticeSink sink;
};

Notices& notices() {
    static Notices n;
    return n;
}

} // namespace

void post_notice(const QString& key, const QString& text) {
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    if (n.said.contains(key)) return;
    n.said.insert(key);
    std::fprintf(stderr, "harrowdeck: %s\n", text.toLocal8Bit().constData());
    if (n.sink)
        n.sink(text);
    else
        n.pending << text;
}

void clear_notice(const QString& key) {
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    n.said.remove(key);
}

void set_notice_sink(NoticeSink sink) {
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    n.sink = std::move(sink);
    if (!n.sink) return;
    // Handed over under the lock, so a notice posted meanwhile from another thread arrives after
    // the older ones.
    for (const QString& text : std::as_const(n.pending))
        n.sink(text);
    n.pending.clear();
}

QStringList pending_notices() {
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    return n.pending;
}

void reset_notices() {
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    // The sink stays set.
    n.said.clear();
    n.pending.clear();
}

} // namespace hd
