#include "device/device_input.h"

#include "device/adb.h"
#include "device/device_screen.h"

#include <cstdlib>

namespace hd {

DeviceInput::DeviceInput(QObject* parent) : QObject(parent) {}

DeviceInput::~DeviceInput() {
    stop();
}

void DeviceInput::set_target(const QString& adb, const QString& serial) {
    // The same device again (shown afresh after a listing): what the user typed still goes to it.
    if (adb == adb_ && serial == serial_) return;
    stop();
    adb_ = adb;
    serial_ = serial;
}

void DeviceInput::send(const QStringList& shell_args) {
    if (adb_.isEmpty() || serial_.isEmpty() || shell_args.isEmpty()) return;
    queue_.push_back({shell_args, {}, false});
    next();
}

void DeviceInput::send_key(int code) {
    send({QStringLiteral("input"), QStringLiteral("keyevent"), QString::number(code)});
}

void DeviceInput::scroll(QPoint at, int direction, QSize screen) {
    if (adb_.isEmpty() || serial_.isEmpty() || direction == 0) return;
    const int step = direction > 0 ? 1 : -1;
    if (!queue_.empty() && queue_.back().notches != 0 && (queue_.back().notches > 0) == (step > 0)) {
        Item& waiting = queue_.back();
        // Past a few notches one swipe is a fling already; more would run off the screen.
        if (std::abs(waiting.notches) < screen::MAX_SCROLL_NOTCHES) waiting.notches += step;
        return;
    }
    Item item;
    item.scroll_at = at;
    item.screen = screen;
    item.notches = step;
    queue_.push_back(item);
    next();
}

void DeviceInput::type_text(const QString& text) {
    if (adb_.isEmpty() || serial_.isEmpty() || text.isEmpty()) return;
    if (!queue_.empty() && queue_.back().is_text)
        queue_.back().text += text;
    else
        queue_.push_back({{}, text, true});
    next();
}

void DeviceInput::stop() {
    queue_.clear();
    if (QProcess* p = running_) {
        running_ = nullptr;
        p->disconnect(this);
        p->kill();
        p->waitForFinished(100);
    }
}

void DeviceInput::next() {
    if (running_) return;
    while (!queue_.empty() && queue_.front().is_text) {
        // A text becomes one command per "%s" piece; they go out in order.
        const QList<QStringList> commands = screen::text_commands(queue_.front().text);
        queue_.pop_front();
        for (qsizetype i = commands.size() - 1; i >= 0; --i)
            queue_.push_front({QStringList{QStringLiteral("shell")} + commands[i], {}, false});
        if (!commands.isEmpty()) {
            // The pieces carry "shell" already; mark them so they are not prefixed again.
            break;
        }
    }
    if (queue_.empty()) {
        emit idle();
        return;
    }
    Item item = queue_.front();
    queue_.pop_front();
    QStringList args =
        item.notches != 0 ? screen::wheel_swipe(item.scroll_at, item.notches, item.screen) : item.args;
    if (args.value(0) != QLatin1String("shell")) args.prepend(QStringLiteral("shell"));
    QProcess* p = adb_spawn(this, serial_, args, adb_, [this](QProcess* done) {
        if (running_ && done != running_) return; // one that stop() ended
        running_ = nullptr;
        QMetaObject::invokeMethod(this, &DeviceInput::next, Qt::QueuedConnection);
    });
    if (!p) {
        queue_.clear();
        emit idle();
        return;
    }
    // A command that could not even start has been handled already; the queue goes on.
    if (p->state() != QProcess::NotRunning) running_ = p;
}

} // namespace hd
