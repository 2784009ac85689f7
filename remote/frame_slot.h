#pragma once
// The newest screen frame, handed from the UI thread (where the H.264 worker's frames arrive) to
// the WebRTC thread that sends it. Exactly one frame is held: a queue would show on the phone as
// lag, and a stale frame is worse than a dropped one.
#include <QImage>
#include <QMutex>
#include <QSize>

namespace hd::remote {

class FrameSlot {
  public:
    void put(const QImage& image) {
        QMutexLocker lock(&mutex_);
        image_ = image;
        ++serial_;
    }
    // The newest frame (null before the first) and how many were put so far.
    QImage get(quint64* serial = nullptr) const {
        QMutexLocker lock(&mutex_);
        if (serial) *serial = serial_;
        return image_;
    }
    QSize size() const {
        QMutexLocker lock(&mutex_);
        return image_.size();
    }

  private:
    mutable QMutex mutex_;
    QImage image_;
    quint64 serial_ = 0;
};

} // namespace hd::remote
