#include "remote/remote_session.h"

#include "base/background_work.h"
#include "base/config.h"
#include "base/remote_settings.h"
#include "remote/relay_frame.h"

#include <QHostInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>

namespace hd::remote {

namespace {

constexpr quint64 MAX_INCOMING_MESSAGE = 32ull << 20;

Json typed(const char* type) {
    Json frame = Json::object();
    frame["t"] = type;
    return frame;
}

Json text_or_null(const QString& text) {
    return text.isEmpty() ? Json(nullptr) : Json(text.toStdString());
}

QString machine_name() {
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("harrowdeck") : name;
}

// A whole number of phones, 0 for anything else.
int count_of(const Json& frame) {
    const auto it = frame.find("clients");
    if (it == frame.end()) return 0;
    if (it->is_number_unsigned())
        return int(std::min<unsigned long long>(it->get<unsigned long long>(), INT_MAX));
    if (it->is_number_integer()) return int(std::clamp<long long>(it->get<long long>(), 0, INT_MAX));
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (d >= 0 && d <= INT_MAX && d == double(int(d))) return int(d);
    }
    return 0;
}

} // namespace

RemoteSession::RemoteSession(QObject* parent) : RemoteSession(Timings{}, parent) {}

RemoteSession::RemoteSession(Timings timings, QObject* parent)
    : QObject(parent), timings_(timings),
      gate_([this](const QString& client, const Json& frame) { send_via_relay(client, frame); }, {},
            timings_.guesses) {
    ping_timer_.setInterval(timings_.ping_ms);
    connect(&ping_timer_, &QTimer::timeout, this, [this] {
        if (status_ == QLatin1String("online")) send_to_relay(typed("ping"));
        if (socket_) socket_->ping();
        check_alive();
    });
    poll_timer_.setInterval(timings_.poll_ms);
    connect(&poll_timer_, &QTimer::timeout, this, &RemoteSession::pollTick);
    retry_timer_.setSingleShot(true);
    connect(&retry_timer_, &QTimer::timeout, this, [this] {
        scheduled_delay_ = 0;
        ++attempt_;
        if (!closing_ && is_enabled() && !socket_) open();
    });
    connect_timer_.setSingleShot(true);
    connect_timer_.setInterval(timings_.connect_timeout_ms);
    connect(&connect_timer_, &QTimer::timeout, this, [this] {
        if (socket_ && socket_->state() != QAbstractSocket::ConnectedState) on_disconnected(socket_);
    });
    wake_timer_.setSingleShot(true);
    connect(&wake_timer_, &QTimer::timeout, this, [this] {
        gate_.wake();
        after_gate(gate_.wrong_passwords().count);
    });
    // A relay that took the socket but never lets this machine in is left, and asked again later.
    ready_timer_.setSingleShot(true);
    ready_timer_.setInterval(timings_.ready_timeout_ms);
    connect(&ready_timer_, &QTimer::timeout, this, [this] {
        if (socket_ && status_ != QLatin1String("online")) on_disconnected(socket_);
    });
    steady_timer_.setSingleShot(true);
    steady_timer_.setInterval(timings_.steady_ms);
    connect(&steady_timer_, &QTimer::timeout, this, [this] { attempt_ = 0; });
    // The desktop terminal keeps its own size and the phone wraps lines itself; the frame still
    // goes through the gate, so an uncleared phone sending it is challenged.
    handle_phone_frames(QStringLiteral("size"), [](const QString&, const Json&) {});
}

RemoteSession::~RemoteSession() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void RemoteSession::handle_phone_frames(const QString& type, PhoneHandler handler) {
    if (!handler) {
        handlers_.erase(type);
        return;
    }
    handlers_[type] = std::move(handler);
}

void RemoteSession::set_status(const QString& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged(status_);
}

void RemoteSession::set_clients(int count) {
    clients_ = std::max(0, count);
    emit clientsChanged(clients_);
}

bool RemoteSession::socket_ready() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

qint64 RemoteSession::backlog() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

void RemoteSession::start() {
    if (socket_) return;
    closing_ = false;
    displaced_told_ = false;
    attempt_ = 0;
    retry_timer_.stop();
    scheduled_delay_ = 0;
    open();
}

void RemoteSession::stop() {
    closing_ = true;
    retry_timer_.stop();
    scheduled_delay_ = 0;
    stop_timers();
    forget_phones();
    release_socket();
    emit stopped();
    set_status(QStringLiteral("offline"));
    if (clients_ != 0) set_clients(0);
}

void RemoteSession::stop_timers() {
    ping_timer_.stop();
    poll_timer_.stop();
    connect_timer_.stop();
    ready_timer_.stop();
    steady_timer_.stop();
}

void RemoteSession::reconnect() {
    if (!is_enabled()) return;
    closing_ = false;
    displaced_told_ = false;
    // Asked for (a new account or relay), not a failure: the first delay again.
    attempt_ = 0;
    if (socket_) {
        on_disconnected(socket_); // the close handling reopens after the current attempt's delay
        return;
    }
    retry_timer_.stop();
    scheduled_delay_ = 0;
    open();
}

void RemoteSession::unpair_all() {
    send_to_relay(typed("unpair"));
    forget_phones();
    set_clients(0);
}

void RemoteSession::relock() {
    // First the channels opened under the old password go, then the phones cleared so far are
    // greeted again under the new one.
    emit relocked();
    const int wrong_before = gate_.wrong_passwords().count;
    gate_.relock();
    after_gate(wrong_before);
}

void RemoteSession::forget_phones() {
    gate_.forget_all();
    emit phonesForgotten();
}

void RemoteSession::open() {
    if (socket_) return;
    QString address = relay_url();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    const QUrl url(address + QStringLiteral("/ws/host"));
    if (url.scheme() != QLatin1String("wss") &&
        !(url.scheme() == QLatin1String("ws") && is_loopback_host(url.host()))) {
        // An address saved before plain ws:// was refused for other hosts: never used.
        set_status(QStringLiteral("offline"));
        emit error(QStringLiteral("The relay address %1 is not encrypted. Only a relay on this computer may "
                                  "use ws://; give it a wss:// address in Remote.")
                       .arg(address));
        return;
    }
    set_status(QStringLiteral("connecting"));
    // The tokens this socket carries are the ones this relay issued, whatever is configured later.
    socket_relay_ = address;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(MAX_INCOMING_MESSAGE);
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, [this, socket] { on_connected(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { on_disconnected(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        if (socket == socket_) on_message(text);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == socket_) last_heard_.restart();
    });
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket] {
        if (socket != socket_ || !above_high_water_ || socket->bytesToWrite() >= HIGH_WATER / 2) return;
        above_high_water_ = false;
        emit drained();
    });
    // Failures are not reported: every one ends in the close handling and its backoff.
    connect_timer_.start();
    socket->open(url);
}

void RemoteSession::on_connected(QWebSocket* socket) {
    if (socket != socket_) return;
    // Keystrokes and their echo are small frames: without this the system holds each one back
    // until the previous one was acknowledged, tens of milliseconds per key. QWebSocket keeps its
    // TCP socket as a child and gives no other way to it.
    for (QAbstractSocket* tcp : socket->findChildren<QAbstractSocket*>())
        tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect_timer_.stop();
    ready_timer_.start();
    last_heard_.start();
    ping_timer_.start();
    if (tokens_loaded()) {
        send_hello(socket);
        return;
    }
    // The credential store is still being asked (once, in the background): greet when it answered.
    when_tokens_loaded(socket, [this, socket] {
        if (socket == socket_ && socket_ready()) send_hello(socket);
    });
}

void RemoteSession::send_hello(QWebSocket* socket) {
    Json hello = typed("hello");
    hello["token"] = text_or_null(read_token(REMOTE_TOKEN, socket_relay_));
    hello["session"] = text_or_null(read_token(REMOTE_SESSION, socket_relay_));
    hello["name"] = machine_name().toStdString();
    socket->sendTextMessage(QString::fromLatin1(encode_frame(hello)));
}

void RemoteSession::release_socket() {
    QWebSocket* socket = socket_;
    socket_ = nullptr;
    incoming_.clear();
    ++incoming_generation_;
    above_high_water_ = false;
    if (!socket) return;
    // Its disconnected signal may still be on the stack: cut it off, close, delete later.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void RemoteSession::on_disconnected(QWebSocket* socket) {
    if (socket != socket_) return;
    stop_timers();
    forget_phones();
    set_status(QStringLiteral("offline"));
    // Phones counted by a relay this machine is no longer connected to are not attached to it.
    if (clients_ != 0) set_clients(0);
    release_socket();
    if (closing_ || !is_enabled()) return;
    schedule_retry();
}

void RemoteSession::schedule_retry() {
    const int base =
        timings_.backoff_ms[std::size_t(std::min<int>(attempt_, int(timings_.backoff_ms.size()) - 1))];
    const double extra = QRandomGenerator::global()->generateDouble() * timings_.jitter;
    scheduled_delay_ = int(base * (1.0 + extra));
    emit retryScheduled(attempt_, scheduled_delay_);
    retry_timer_.start(scheduled_delay_);
}

void RemoteSession::check_alive() {
    if (!socket_ || !last_heard_.isValid()) return;
    if (last_heard_.elapsed() > timings_.dead_after_ms) on_disconnected(socket_);
}

void RemoteSession::after_gate(int wrong_before) {
    if (gate_.wrong_passwords().count != wrong_before) emit wrongPasswordsChanged();
    if (!gate_.has_waiting_phones() || wake_timer_.isActive()) return;
    // One extra millisecond, so the wait is surely over when the timer fires.
    wake_timer_.start(int(std::min<qint64>(gate_.challenges_wait_left(), INT_MAX - 1)) + 1);
}

void RemoteSession::on_message(const QString& text) {
    last_heard_.restart();
    // A large frame can only be a phone's, and only one past the password has anything large to
    // say: while no phone is, it is dropped unread.
    const bool large = text.size() > PRE_AUTH_MAX_FRAME;
    if (large && gate_.allowed().isEmpty()) return;
    auto entry = std::make_shared<Incoming>();
    entry->large = large;
    if (text.size() <= DECODE_ON_UI_MAX) {
        entry->frame = decode_frame(text);
        entry->ready = true;
        incoming_.push_back(std::move(entry));
        handle_incoming();
        return;
    }
    // Reading a paste of megabytes takes the UI thread long enough to be felt: it is read on a
    // worker, and the frames behind it wait for it, so every frame is handled in the order it came.
    incoming_.push_back(entry);
    const int generation = incoming_generation_;
    run_in_background(
        this, [text] { return decode_frame(text); },
        [this, entry, generation](std::optional<Json> frame) {
            if (generation != incoming_generation_) return;
            entry->frame = std::move(frame);
            entry->ready = true;
            handle_incoming();
        });
}

void RemoteSession::handle_incoming() {
    while (!incoming_.empty() && incoming_.front()->ready) {
        const std::shared_ptr<Incoming> entry = std::move(incoming_.front());
        incoming_.pop_front();
        const int generation = incoming_generation_;
        if (entry->frame) handle_frame(*entry->frame, entry->large);
        // The socket went while handling it: what was queued belonged to it.
        if (generation != incoming_generation_) return;
    }
}

void RemoteSession::handle_frame(const Json& frame, bool large) {
    const QString type = frame_text(frame, "t");
    if (large && !gate_.is_allowed(frame_text(frame, "client"))) return;
    if (type == QLatin1String("ready")) {
        write_token(REMOTE_TOKEN, frame_text(frame, "token"), socket_relay_);
        clients_ = count_of(frame);
        ready_timer_.stop();
        if (!steady_timer_.isActive()) steady_timer_.start();
        set_status(QStringLiteral("online"));
        emit clientsChanged(clients_);
        poll_timer_.start();
        emit online();
    } else if (type == QLatin1String("displaced")) {
        closing_ = true;
        if (!displaced_told_) {
            displaced_told_ = true;
            emit error(QStringLiteral("This session was taken over by another window."));
        }
    } else if (type == QLatin1String("client_joined")) {
        const QString client = frame_text(frame, "client");
        if (client.isEmpty()) return;
        set_clients(clients_ + 1);
        emit phoneJoined(client);
        const int wrong_before = gate_.wrong_passwords().count;
        gate_.joined(client);
        after_gate(wrong_before);
    } else if (type == QLatin1String("client_left")) {
        const QString client = frame_text(frame, "client");
        gate_.left(client);
        emit phoneLeft(client);
        set_clients(clients_ - 1);
    } else {
        dispatch(frame);
    }
}

void RemoteSession::dispatch(const Json& frame) {
    const QString client = frame_text(frame, "client");
    const QString type = frame_text(frame, "t");
    const int wrong_before = gate_.wrong_passwords().count;
    if (type == QLatin1String("auth")) {
        const bool right = gate_.judge(client, frame_text(frame, "nonce"), frame_text(frame, "proof"));
        after_gate(wrong_before);
        if (right) emit phoneAllowed(client);
        return;
    }
    // Every other phone frame meets the gate first, so a phone that is not cleared is challenged
    // whatever it sent; then a type nobody handles is ignored.
    const bool admitted = gate_.admit(client);
    after_gate(wrong_before);
    if (!admitted) return;
    const auto handler = handlers_.find(type);
    if (handler == handlers_.end()) return;
    try {
        handler->second(client, frame);
    } catch (const std::exception&) {
        // A frame the part could not take (a value of the wrong type) is that frame's loss alone.
    }
}

void RemoteSession::send_to_relay(const Json& frame) {
    if (!socket_ready()) return;
    socket_->sendTextMessage(QString::fromLatin1(encode_frame(frame)));
    if (socket_->bytesToWrite() > HIGH_WATER) above_high_water_ = true;
}

void RemoteSession::send_via_relay(const QString& client, const Json& frame) {
    if (client.isEmpty()) return;
    send_to_relay(addressed_to(client, frame));
}

void RemoteSession::send_to_phone(const QString& client, const Json& frame) {
    if (!gate_.is_allowed(client)) return;
    if (fast_road_ && fast_road_(client, frame)) return;
    send_via_relay(client, frame);
}

void RemoteSession::send_to_allowed(const Json& frame) {
    send_encoded_to_allowed(encode_frame(frame));
}

void RemoteSession::send_encoded_to_allowed(const QByteArray& inner) {
    const QStringList phones = gate_.allowed();
    if (phones.isEmpty()) return;
    // A direct road takes the frame as a value; it is read back only when there is one.
    std::optional<Json> frame;
    for (const QString& client : phones) {
        if (fast_road_) {
            if (!frame) frame = decode_frame(QString::fromUtf8(inner));
            if (frame && fast_road_(client, *frame)) continue;
        }
        if (!socket_ready()) continue;
        // The phone's frame is written once and wrapped for each phone that takes the relay.
        QByteArray wrapped;
        wrapped.reserve(inner.size() + client.size() + 32);
        wrapped.append("{\"t\":\"to\",\"client\":");
        wrapped.append(encode_frame(Json(client.toStdString())));
        wrapped.append(",\"m\":");
        wrapped.append(inner);
        wrapped.append('}');
        socket_->sendTextMessage(QString::fromLatin1(wrapped));
    }
    if (socket_ && socket_->bytesToWrite() > HIGH_WATER) above_high_water_ = true;
}

} // namespace hd::remote
