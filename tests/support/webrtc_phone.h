#pragma once
// The phone's WebRTC end for tests: tests/support/webrtc_phone.py (an aiortc peer on 127.0.0.1,
// independent of the program) run as a child, handed the offers the program sends and giving back
// its answer and every frame it decoded.
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace hd::test {

class WebRtcPhone : public QObject {
    Q_OBJECT
  public:
    using Json = nlohmann::ordered_json;
    struct Frame {
        int width = 0;
        int height = 0;
        double at = 0;   // time.monotonic() when it was decoded
        double pts = -1; // its presentation time (s), as the sender stamped it
        int stamp = -1;  // the counter stamped into it (with stamps on)
    };

    explicit WebRtcPhone(bool stamps = false, QObject* parent = nullptr);
    ~WebRtcPhone() override;

    bool running() const { return process_.state() == QProcess::Running; }
    // Hands over an "rtc" offer payload; the answer payload ({"type": "answer", "sdp"}), or null
    // after msecs.
    Json answer(const Json& offer, int msecs = 60'000);
    // Closes the peer connection (the phone stops watching).
    void close_peer();

    // The data channel: the "dc" offer payload answered ({"type": "answer", "sdp"}, null after
    // msecs), then what arrived on the channel, in order.
    Json dc_answer(const Json& offer, int msecs = 60'000);
    bool dc_open() const { return dc_open_; }
    bool wait_dc_open(bool open, int msecs = 60'000);
    void dc_send(const QString& text);
    void dc_close();
    QStringList dc_messages() const { return dc_messages_; }
    // Times `count` echoed round trips on the channel (see webrtc_phone.py); their milliseconds.
    std::vector<double> dc_round_trips(int count, int msecs = 120'000);

    QList<Frame> frames() const { return frames_; }
    bool wait_frames(int n, int msecs = 60'000);
    QString state() const { return state_; }
    bool wait_state(const QString& state, int msecs = 60'000);
    void clear_frames() { frames_.clear(); }
    QString errors() const { return errors_; }

  private:
    void read();
    void write(const Json& message);

    QProcess process_;
    QByteArray pending_;
    QList<Json> answers_;
    QList<Json> dc_answers_;
    bool dc_open_ = false;
    QStringList dc_messages_;
    std::optional<std::vector<double>> rtts_;
    QList<Frame> frames_;
    QString state_;
    QString errors_;
};

} // namespace hd::test
