#pragma once
// A followed `adb logcat` of one device at one level, read on a thread of its own.
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>

namespace hd {

class PipeProcess;

class LogcatWorker : public QThread {
    Q_OBJECT
  public:
    LogcatWorker(const QString& adb, const QString& serial, const QString& level, QObject* parent = nullptr);
    ~LogcatWorker() override;
    // Sets the stop flag and ends adb, without waiting (retire the thread, or wait for it).
    void request_stop();
    // request_stop(), then waits for the thread to end.
    void stop();

  signals:
    // One log line without its line end.
    void line(const QString& text);
    // The lines read in one go (what the log view takes, so a chatty device costs one signal
    // per read rather than one per line).
    void lines(const QStringList& batch);

  protected:
    void run() override;

  private:
    QString adb_, serial_, level_;
    std::atomic<bool> stop_{false};
    QMutex run_lock_;
    PipeProcess* running_ = nullptr;
};

} // namespace hd
