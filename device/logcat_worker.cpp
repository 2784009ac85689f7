/*
 * Runs adb in a child process and cuts its output into text lines, emitted from the worker thread.
 * run() keeps the child on its stack and lends its address through running_, guarded by run_lock_,
 * so that request_stop() on another thread can kill it. The kill ends the blocking read, after
 * which run() withdraws the pointer and reaps the child.
 */
#include "device/logcat_worker.h"

#include "device/pipe_process.h"

#include <QMetaMethod>
#include <cerrno>
#include <unistd.h>

namespace hd {

LogcatWorker::LogcatWorker(const QString& adb, const QString& serial, const QString& level, QObject* parent)
    : QThread(parent), adb_(adb), serial_(serial), level_(level) {}

LogcatWorker::~LogcatWorker() {
    stop();
}

void LogcatWorker::request_stop() {
    // Set before the lock is taken: run() either sees the flag under run_lock_ and returns, or has
    // published its child, which is killed here.
    stop_ = true;
    QMutexLocker lock(&run_lock_);
    if (running_) running_->kill();
}

void LogcatWorker::stop() {
    request_stop();
    if (QThread::currentThread() != this) wait();
}

void LogcatWorker::run() {
    PipeProcess child;
    {
        QMutexLocker lock(&run_lock_);
        if (stop_) return;
        running_ = &child;
    }
    const QList<QByteArray> args{
        adb_.toLocal8Bit(),      "-s", serial_.toLocal8Bit(), "logcat", "-v", "threadtime", "-T", "500",
        "*:" + level_.toLatin1()};
    if (child.start(args, nullptr)) {
        // Asked once, so line() has to be connected before the thread starts.
        const bool per_line = isSignalConnected(QMetaMethod::fromSignal(&LogcatWorker::line));
        QByteArray pending;
        QByteArray chunk(65536, Qt::Uninitialized);
        while (!stop_) {
            const ssize_t n = ::read(child.fd(), chunk.data(), size_t(chunk.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(chunk.constData(), n);
            // Only whole lines are decoded, so a UTF-8 character split between two reads stays
            // intact: a\r\nb\nc gives a and b, while c waits in pending.
            const qsizetype last = pending.lastIndexOf('\n');
            if (last < 0) continue;
            QStringList batch;
            qsizetype from = 0;
            while (from <= last) {
                const qsizetype end = pending.indexOf('\n', from);
                QByteArrayView raw(pending.constData() + from, end - from);
                if (raw.endsWith('\r')) raw.chop(1);
                batch << QString::fromUtf8(raw);
                from = end + 1;
            }
            pending.remove(0, last + 1);
            if (stop_) break;
            if (per_line)
                for (const QString& l : batch)
                    emit line(l);
            emit lines(batch);
        }
    }
    {
        QMutexLocker lock(&run_lock_);
        running_ = nullptr;
    }
    child.finish();
}

} // namespace hd
