#pragma once
// One device's input commands, in order: a queue with one `adb shell` in flight at a time, so
// fast typing and quick gestures reach the device as they were made. Text waiting in the queue is
// joined into one command.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <deque>

namespace hd {

class DeviceInput : public QObject {
    Q_OBJECT
  public:
    explicit DeviceInput(QObject* parent = nullptr);
    ~DeviceInput() override;

    // Drops what waits and ends what runs, then sends to this device; the same device again
    // keeps what waits.
    void set_target(const QString& adb, const QString& serial);
    // `adb -s <serial> shell <args…>` after everything queued before it.
    void send(const QStringList& shell_args);
    void send_key(int code);
    // One wheel notch over `at` (device pixels) of a screen `screen` big: up (`direction` > 0) or
    // down. Notches that come while earlier input is still going out are joined into one longer
    // swipe, so a quick spin of the wheel is one gesture, and a tap after it waits behind that one
    // only; the swipe ends on the screen however many notches it joins.
    void scroll(QPoint at, int direction, QSize screen = {});
    // Types text (spaces, quotes and "%s" arrive as typed).
    void type_text(const QString& text);
    // Ends the running command (waits up to 100 ms) and drops the queue.
    void stop();
    // Commands waiting or running.
    int pending() const { return int(queue_.size()) + (running_ ? 1 : 0); }

  signals:
    // The queue ran empty (for the tests).
    void idle();

  private:
    struct Item {
        QStringList args;
        QString text;
        bool is_text = false;
        QPoint scroll_at;
        QSize screen;
        int notches = 0; // a wheel scroll when not zero
    };
    void next();

    QString adb_;
    QString serial_;
    std::deque<Item> queue_;
    QPointer<QProcess> running_;
};

} // namespace hd
