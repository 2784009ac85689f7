/*
 * Drives a Python child over its standard input and output, one JSON object per line each way.
 * Requests go out through write(); read() runs when output arrives, cuts it into lines and files
 * each message by its type in the matching list, flag or value. The waiting methods run the event
 * loop until read() has changed that state, so they must be called on the object's own thread. On
 * time-out they give null, false or an empty list.
 */
#include "tests/support/webrtc_phone.h"
#include "tests/support/test_paths.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>

namespace hd::test {

WebRtcPhone::WebRtcPhone(bool stamps, QObject* parent) : QObject(parent) {
    connect(&process_, &QProcess::readyReadStandardOutput, this, &WebRtcPhone::read);
    connect(&process_, &QProcess::readyReadStandardError, this,
            [this] { errors_ += QString::fromUtf8(process_.readAllStandardError()); });
    QStringList args{hd::test::source_dir() + QStringLiteral("/tests/support/webrtc_phone.py")};
    if (stamps) args << QStringLiteral("--stamps");
    // Debian's python, which has aiortc.
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    // Blocks until the child is up or 30 s have passed; running() then tells which.
    process_.waitForStarted(30'000);
}

WebRtcPhone::~WebRtcPhone() {
    // Closing its input gives the child an end of file and 3 s to finish by itself before it is
    // killed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

void WebRtcPhone::write(const Json& message) {
    process_.write(QByteArray::fromStdString(message.dump()) + '\n');
}

void WebRtcPhone::read() {
    pending_ += process_.readAllStandardOutput();
    // One read may bring several lines or only part of one. Whole lines are taken off the front;
    // the rest waits for the next read, so {"a":1}\n{"b gives one message and keeps {"b.
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        // With false as the last argument, bad JSON gives a discarded value instead of an
        // exception; that is no object, so the line is skipped.
        const Json message = Json::parse(line.toStdString(), nullptr, false);
        if (!message.is_object()) continue;
        const std::string type = message.value("type", std::string());
        if (type == "answer") {
            answers_ << message;
        } else if (type == "dc_answer") {
            // Undoes the renaming that dc_answer() does on the way out, so the caller gets a plain
            // "answer" payload.
            Json answer = message;
            answer["type"] = "answer";
            dc_answers_ << answer;
        } else if (type == "dc_open") {
            dc_open_ = true;
        } else if (type == "dc_closed") {
            dc_open_ = false;
        } else if (type == "dc_rtts") {
            rtts_ = message.value("ms", std::vector<double>());
        } else if (type == "dc_message") {
            dc_messages_ << QString::fromStdString(message.value("text", std::string()));
        } else if (type == "state") {
            state_ = QString::fromStdString(message.value("state", std::string()));
        } else if (type == "frame") {
            Frame f;
            f.width = message.value("w", 0);
            f.height = message.value("h", 0);
            f.at = message.value("at", 0.0);
            // A missing or null value leaves the -1 of the struct, which means none.
            if (message.contains("pts") && message["pts"].is_number()) f.pts = message["pts"];
            if (message.contains("stamp") && message["stamp"].is_number_integer()) f.stamp = message["stamp"];
            frames_ << f;
        }
    }
}

WebRtcPhone::Json WebRtcPhone::answer(const Json& offer, int msecs) {
    // Counted before the write, so an answer already in the list is not taken for the new one.
    const qsizetype before = answers_.size();
    write(offer);
    if (!QTest::qWaitFor([&] { return answers_.size() > before; }, msecs)) return nullptr;
    return answers_.last();
}

WebRtcPhone::Json WebRtcPhone::dc_answer(const Json& offer, int msecs) {
    const qsizetype before = dc_answers_.size();
    Json message = offer;
    // The child tells a data channel offer from a video one by this type alone; the caller's offer
    // stays unchanged, as this is a copy.
    message["type"] = "dc_offer";
    write(message);
    if (!QTest::qWaitFor([&] { return dc_answers_.size() > before; }, msecs)) return nullptr;
    return dc_answers_.last();
}

bool WebRtcPhone::wait_dc_open(bool open, int msecs) {
    return QTest::qWaitFor([&] { return dc_open_ == open; }, msecs);
}

void WebRtcPhone::dc_send(const QString& text) {
    write(Json{{"type", "dc_send"}, {"text", text.toStdString()}});
}

void WebRtcPhone::dc_close() {
    write(Json{{"type", "dc_close"}});
}

std::vector<double> WebRtcPhone::dc_round_trips(int count, int msecs) {
    // Clears the last run's result, which would end the loop below at once. An empty optional
    // means no reply yet, unlike a reply with an empty list.
    rtts_.reset();
    write(Json{{"type", "dc_rtt"}, {"count", count}});
    // The window answers each probe: waiting must not hold its event loop back (the test
    // helpers' wait pauses 10 ms between rounds).
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    while (!rtts_ && waited.elapsed() < msecs)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return rtts_.value_or(std::vector<double>());
}

void WebRtcPhone::close_peer() {
    write(Json{{"type", "close"}});
}

bool WebRtcPhone::wait_frames(int n, int msecs) {
    return QTest::qWaitFor([&] { return frames_.size() >= n; }, msecs);
}

bool WebRtcPhone::wait_state(const QString& state, int msecs) {
    return QTest::qWaitFor([&] { return state_ == state; }, msecs);
}

} // namespace hd::test
