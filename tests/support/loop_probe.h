#pragma once
// How long the test's event loop went without turning: a timer that wants to run every 10 ms
// notes each gap between its runs, the longest and how many were over STALL_MS. A window that
// is "not frozen" keeps these small whatever it is doing.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace hd::test {

class LoopProbe : public QObject {
  public:
    static constexpr qint64 STALL_MS = 100;

    LoopProbe() {
        timer_.setInterval(10);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 gap = beat_.restart();
            longest_ = std::max(longest_, gap);
            if (gap > STALL_MS) ++stalls_;
        });
        beat_.start();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    qint64 longest() const { return longest_; }
    int stalls() const { return stalls_; }

  private:
    QTimer timer_;
    QElapsedTimer beat_;
    qint64 longest_ = 0;
    int stalls_ = 0;
};

} // namespace hd::test
