#include "device/h264_worker.h"

#include "device/adb.h"
#include "device/h264_stream.h"

#include "device/pipe_process.h"

#include <QElapsedTimer>
#include <QHash>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace hd {
namespace {

QMutex& size_lock() {
    static QMutex lock;
    return lock;
}
QHash<QString, QString>& sizes() {
    static QHash<QString, QString> map;
    return map;
}

// A recording that ends much sooner than the recorder's time limit is treated as a stumble: the
// next one waits a little, longer each time, so a recorder that keeps dying is not restarted in a
// tight loop.
constexpr qint64 SHORT_RUN_MS = 2000;
constexpr int READ_CHUNK = 16384;

} // namespace

std::optional<QString> working_size(const QString& serial) {
    QMutexLocker lock(&size_lock());
    const auto it = sizes().constFind(serial);
    if (it == sizes().constEnd()) return std::nullopt;
    return *it;
}

void set_working_size(const QString& serial, const std::optional<QString>& size) {
    QMutexLocker lock(&size_lock());
    if (size)
        sizes().insert(serial, *size);
    else
        sizes().remove(serial);
}

H264Worker::H264Worker(const QString& adb, const QString& serial, QObject* parent)
    : QThread(parent), adb_(adb), serial_(serial) {}

H264Worker::~H264Worker() {
    stop();
}

void H264Worker::request_stop() {
    stop_ = true;
    cancel_.cancel();
    {
        QMutexLocker lock(&run_lock_);
        if (running_) running_->kill();
    }
    {
        QMutexLocker lock(&pause_lock_);
        pause_wake_.wakeAll();
    }
}

void H264Worker::stop() {
    request_stop();
    if (QThread::currentThread() != this) wait();
}

QImage H264Worker::take_frame() {
    QMutexLocker lock(&frame_lock_);
    QImage out = std::move(pending_);
    pending_ = QImage();
    return out;
}

void H264Worker::post(QImage image) {
    bool notify = false;
    {
        QMutexLocker lock(&frame_lock_);
        pending_ = std::move(image);
        if (!notify_pending_) notify = notify_pending_ = true;
    }
    if (notify) QMetaObject::invokeMethod(this, &H264Worker::deliver, Qt::QueuedConnection);
}

void H264Worker::deliver() {
    QImage image;
    {
        QMutexLocker lock(&frame_lock_);
        notify_pending_ = false;
        image = std::move(pending_);
        pending_ = QImage();
    }
    if (!image.isNull()) emit frameReady(image);
}

void H264Worker::pause(int ms) {
    QMutexLocker lock(&pause_lock_);
    if (!stop_) pause_wake_.wait(&pause_lock_, ms);
}

std::optional<DisplaySize> H264Worker::display() {
    // The display's own size does not change with the screen's rotation (the crop asks for
    // that): once known it is kept for the worker's life.
    if (!display_) display_ = display_size(serial_, adb_, &cancel_);
    return display_;
}

void H264Worker::run() {
    std::optional<QString> size = working_size(serial_);
    if (!size) {
        const QStringList candidates = size_candidates(display());
        for (const QString& candidate : candidates) {
            if (stop_) return;
            if (record(candidate, true)) {
                size = candidate;
                break;
            }
        }
        if (!size) {
            if (!stop_) emit failed(QStringLiteral("screenrecord produced no frames"));
            return;
        }
    }
    int backoff = 100;
    while (!stop_) {
        QElapsedTimer run_time;
        run_time.start();
        const bool produced = record(*size, false);
        if (!produced) {
            if (stop_) return;
            set_working_size(serial_, std::nullopt);
            emit failed(QStringLiteral("screenrecord stopped producing frames"));
            return;
        }
        if (run_time.elapsed() < SHORT_RUN_MS) {
            pause(backoff);
            backoff = std::min(backoff * 2, 1000);
        } else {
            backoff = 100;
        }
    }
}

bool H264Worker::record(const QString& size, bool remember) {
    const std::optional<DisplaySize> native = display();
    const std::optional<QRect> crop = letterbox_crop(native, size, device_rotation(serial_, adb_, &cancel_));
    if (stop_) return false;

    QList<QByteArray> args{
        adb_.toLocal8Bit(),     "-s",         serial_.toLocal8Bit(), "exec-out",     "screenrecord",
        "--output-format=h264", "--bit-rate", H264_BITRATE,          "--time-limit", H264_TIME_LIMIT};
    if (!size.isEmpty()) args << "--size" << size.toLatin1();
    args << "-";

    PipeProcess child;
    {
        QMutexLocker lock(&run_lock_);
        if (stop_) return false;
        running_ = &child;
    }
    QString error;
    bool produced = false;
    if (child.start(args, &error)) {
        // A size found in the search is kept as soon as it gives a picture, so another stream of
        // this device started meanwhile does not search again.
        pump(child.fd(), crop, produced,
             remember ? [this, size] { set_working_size(serial_, size); } : std::function<void()>());
    } else if (!error.isEmpty()) {
        emit failed(error);
    }
    {
        QMutexLocker lock(&run_lock_);
        running_ = nullptr;
    }
    child.finish();
    return produced;
}

void H264Worker::pump(int fd, const std::optional<QRect>& crop, bool& produced,
                      const std::function<void()>& first_frame) {
    auto out = [this, &produced, &first_frame](QImage image) {
        if (image.isNull()) return;
        if (!produced && first_frame) first_frame();
        produced = true;
        post(std::move(image));
    };
    ScreenDecoder stream(out);
    if (!stream.ok()) return;
    stream.set_crop(crop);
    QByteArray chunk(READ_CHUNK, Qt::Uninitialized);
    bool last_read_full = false;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        // A read that filled the whole buffer found a full pipe: the writer is most likely in the
        // middle of a picture, so a short pause then is not its end.
        const int quiet_ms = last_read_full ? std::max(40, stream.idle_ms()) : stream.idle_ms();
        const int wait_ms = stream.has_pending_picture() ? quiet_ms : 250;
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            stream.flush_idle();
            continue;
        }
        const ssize_t n = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;
        last_read_full = n == chunk.size();
        stream.feed(chunk.constData(), n);
    }
    if (!stop_) stream.finish();
}

} // namespace hd
