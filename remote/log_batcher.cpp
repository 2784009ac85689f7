/*
 * Bounds the queue as lines are added, so it holds whether or not batches are taken.
 */
#include "remote/log_batcher.h"

namespace hd::remote {

void LogBatcher::add(const QString& line) {
    waiting_.push_back(line);
    if (int(waiting_.size()) > FLOOD_MAX) waiting_.erase(waiting_.begin(), waiting_.end() - BATCH_MAX);
}

void LogBatcher::add(const QStringList& lines) {
    for (const QString& line : lines)
        add(line);
}

QStringList LogBatcher::take_batch() {
    QStringList out;
    const int n = std::min<int>(BATCH_MAX, int(waiting_.size()));
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        out << std::move(waiting_.front());
        waiting_.pop_front();
    }
    return out;
}

} // namespace hd::remote
