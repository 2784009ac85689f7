#pragma once
// The device log on its way to phones: lines wait here and leave in batches of at most BATCH_MAX,
// one batch per flush. A phone's connection takes far less than a chatty device writes, so once
// more than FLOOD_MAX lines wait, all but the newest BATCH_MAX are dropped: under a flood the phone
// sees the newest lines with gaps instead of falling ever further behind.
#include <QString>
#include <QStringList>
#include <deque>

namespace hd::remote {

class LogBatcher {
  public:
    static constexpr int BATCH_MAX = 120;
    static constexpr int FLOOD_MAX = 4 * BATCH_MAX;

    void add(const QString& line);
    void add(const QStringList& lines);
    // The oldest BATCH_MAX waiting lines (all when fewer); empty when nothing waits.
    QStringList take_batch();
    void clear() { waiting_.clear(); }
    int waiting() const { return int(waiting_.size()); }

  private:
    std::deque<QString> waiting_;
};

} // namespace hd::remote
