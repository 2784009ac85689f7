/*
 * Keeps phones supplied with the terminal list, the window snapshot and live terminal output, and
 * feeds what they type into the terminals. Session signals and phone frames lead to
 * refresh_roster, prime, attach and write. Output runs from an attachment's PhoneOutput through
 * output_pending, which decides whether to send now or leave it to flush_timer_, into flush, which
 * cuts it into frames. When output was lost, send_screen supplies the screen in its place. Typed
 * text too long for one write waits in typing_ and is drained by type_slices.
 */
#include "remote/phone_terminals.h"

#include "remote/out_frame.h"
#include "remote/phone_output.h"
#include "remote/phone_window.h"
#include "remote/relay_frame.h"
#include "remote/remote_session.h"
#include "remote/terminal_roster.h"
#include "terminal/terminal.h"
#include "terminal/terminal_directory.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace hd::remote {

namespace {

// A bare line feed moves a terminal's cursor down without returning it to the first column, so
// each line end gets a carriage return as well.
Json screen_frame(const QString& id, QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return Json{{"t", "screen"}, {"id", id.toStdString()}, {"d", text.toStdString()}};
}

} // namespace

PhoneTerminals::PhoneTerminals(RemoteSession* session, PhoneWindow* window, QObject* parent)
    : QObject(parent), session_(session), window_(window), terminals_(window->terminal_directory()) {
    // Only marks the list as stale; a burst of changes then costs one new listing at the next
    // refresh_roster.
    connect(&terminals_, &TerminalDirectory::changed, this, [this] { listed_stale_ = true; });
    typing_timer_.setInterval(0);
    connect(&typing_timer_, &QTimer::timeout, this, &PhoneTerminals::type_slices);
    flush_timer_.setSingleShot(true);
    flush_timer_.setInterval(FLUSH_MS);
    connect(&flush_timer_, &QTimer::timeout, this, [this] {
        pace_.restart();
        bool left = false;
        paced_bytes_ = flush(left);
        // Still a flood: go on at its pace; otherwise the next piece goes at once.
        if (left || anything_left()) flush_timer_.start(FLUSH_MS);
    });
    if (!session_) return;
    connect(session_, &RemoteSession::online, this, [this] { refresh_roster(false); });
    connect(session_, &RemoteSession::pollTick, this, [this] { refresh_roster(false); });
    connect(session_, &RemoteSession::phoneJoined, this, [this] { refresh_roster(true); });
    connect(session_, &RemoteSession::phoneAllowed, this, &PhoneTerminals::prime);
    connect(session_, &RemoteSession::phonesForgotten, this, &PhoneTerminals::detach_all);
    connect(session_, &RemoteSession::drained, this, &PhoneTerminals::output_pending);
    session_->handle_phone_frames(QStringLiteral("list"),
                                  [this](const QString&, const Json&) { refresh_roster(true); });
    session_->handle_phone_frames(QStringLiteral("attach"), [this](const QString&, const Json& frame) {
        attach(frame_text(frame, "id"));
    });
    session_->handle_phone_frames(QStringLiteral("in"), [this](const QString&, const Json& frame) {
        const auto text = frame.find("d");
        if (text != frame.end() && text->is_string())
            write(frame_text(frame, "id"), text->get_ref<const std::string&>());
    });
}

// The handlers capture this, so the session gets empty ones in their place before the object goes.
PhoneTerminals::~PhoneTerminals() {
    if (!session_) return;
    for (const char* type : {"list", "attach", "in"})
        session_->handle_phone_frames(QString::fromLatin1(type), {});
}

bool PhoneTerminals::online() const {
    return session_ && session_->status() == QLatin1String("online");
}

QStringList PhoneTerminals::attached() const {
    QStringList out;
    for (const auto& [id, a] : attached_)
        out << id;
    return out;
}

qsizetype PhoneTerminals::unsent() const {
    qsizetype n = 0;
    for (const auto& [id, a] : attached_)
        n += a.unsent.size();
    return n;
}

void PhoneTerminals::refresh_roster(bool force) {
    if (!online()) return;
    if (listed_stale_) {
        listed_ = roster_json(terminals_);
        listed_stale_ = false;
    }
    if (force || !roster_sent_ || listed_ != roster_) {
        roster_ = listed_;
        roster_sent_ = true;
        session_->send_to_allowed(Json{{"t", "terms"}, {"list", roster_}});
    }
    refresh_state(force);
    // An attachment ends when its terminal leaves the roster (or its id now names another one).
    QStringList gone;
    for (const auto& [id, a] : attached_) {
        Terminal* listed = terminals_.terminal(id);
        if (!listed || listed != a.output->terminal()) gone << id;
    }
    for (const QString& id : gone)
        detach(id);
}

void PhoneTerminals::refresh_state(bool force) {
    if (!online()) return;
    Json state = window_->phone_state();
    if (!force && has_state_ && state == state_) return;
    state_ = std::move(state);
    has_state_ = true;
    Json frame = Json{{"t", "state"}};
    for (auto it = state_.begin(); it != state_.end(); ++it)
        frame[it.key()] = it.value();
    session_->send_to_allowed(frame);
}

void PhoneTerminals::prime(const QString& client) {
    if (!online()) return;
    // Comes first so that roster_ and state_ are current. It sends to the allowed phones only on a
    // change, hence the direct copy to this one below.
    refresh_roster(false);
    // Through the relay: the phone has just been let in and missed everything sent before.
    session_->send_via_relay(client, Json{{"t", "terms"}, {"list", roster_}});
    if (has_state_) {
        Json frame = Json{{"t", "state"}};
        for (auto it = state_.begin(); it != state_.end(); ++it)
            frame[it.key()] = it.value();
        session_->send_via_relay(client, frame);
    }
}

// Attaching an id again keeps its tap and just sends the screen once more. If the id now names a
// different terminal, the old tap is removed first. The tap is in place before the screen is asked
// for.
void PhoneTerminals::attach(const QString& id) {
    Terminal* terminal = terminals_.terminal(id);
    if (!terminal) return;
    auto it = attached_.find(id);
    if (it != attached_.end() && it->second.output->terminal() != terminal) {
        detach(id);
        it = attached_.end();
    }
    if (it == attached_.end()) {
        Attachment a;
        a.output = std::make_unique<PhoneOutput>(terminal, id);
        connect(a.output.get(), &PhoneOutput::pending, this, &PhoneTerminals::output_pending);
        attached_.emplace(id, std::move(a));
    }
    send_screen(id, terminal);
}

// The callback may outlive this object, hence the QPointer. The screen goes to every allowed
// phone, not just to the one that attached.
void PhoneTerminals::send_screen(const QString& id, Terminal* terminal) {
    QPointer<PhoneTerminals> self(this);
    terminal->read_screen([self, id](const QString& text) {
        if (self && self->session_) self->session_->send_to_allowed(screen_frame(id, text));
    });
}

void PhoneTerminals::write(const QString& id, const std::string& text) {
    if (text.empty()) return;
    auto typing = typing_.find(id);
    // Short text goes straight in only while nothing is queued for this id; otherwise it would
    // overtake the rest of an earlier paste.
    if (typing == typing_.end() && qsizetype(text.size()) <= TYPE_SLICE) {
        if (Terminal* terminal = terminals_.terminal(id)) terminal->write(QString::fromStdString(text));
        return;
    }
    // A paste of megabytes goes into the shell a slice per turn of the event loop (the text is
    // turned from UTF-8 and back on its way), behind whatever this phone typed before, cut only
    // between characters.
    if (typing == typing_.end()) typing = typing_.emplace(id, std::deque<QByteArray>{}).first;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + std::size_t(TYPE_SLICE));
        // Steps back over UTF-8 continuation bytes. If a three-byte character starts at byte
        // 262,143, the first cut moves from 262,144 to 262,143 and the character opens the next
        // slice. Keeping end above at leaves at least one byte per slice, so malformed text cannot
        // stall the loop.
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        typing->second.emplace_back(text.data() + at, qsizetype(end - at));
        at = end;
    }
    if (!typing_timer_.isActive()) typing_timer_.start();
}

// Each turn writes at most one slice per terminal, so pastes into several terminals advance side
// by side. A terminal that is gone takes its queued slices with it.
void PhoneTerminals::type_slices() {
    for (auto it = typing_.begin(); it != typing_.end();) {
        Terminal* terminal = terminals_.terminal(it->first);
        if (terminal && !it->second.empty()) {
            terminal->write(QString::fromUtf8(it->second.front()));
            it->second.pop_front();
        }
        if (!terminal || it->second.empty())
            it = typing_.erase(it);
        else
            ++it;
    }
    if (typing_.empty()) typing_timer_.stop();
}

void PhoneTerminals::detach(const QString& id) {
    // Removes only this tap; every other listener of the terminal's output stays.
    attached_.erase(id);
}

void PhoneTerminals::detach_all() {
    attached_.clear();
    flush_timer_.stop();
    paced_bytes_ = 0;
}

bool PhoneTerminals::anything_left() const {
    for (const auto& [id, a] : attached_)
        if (!a.unsent.isEmpty() || a.output->has_pending()) return true;
    return false;
}

// Runs on each pending signal and when the session reports drained. If 16,384 bytes went out
// within the first 5 ms of a window, the next call sets the timer for the remaining 11 ms.
void PhoneTerminals::output_pending() {
    if (flush_timer_.isActive()) return; // a flood: the timer takes it
    if (!pace_.isValid() || pace_.elapsed() >= FLUSH_MS) {
        pace_.restart();
        paced_bytes_ = 0;
    }
    if (paced_bytes_ >= FLOOD_BYTES) {
        flush_timer_.start(int(std::max<qint64>(1, FLUSH_MS - pace_.elapsed())));
        return;
    }
    bool left = false;
    paced_bytes_ += flush(left);
    if (left) flush_timer_.start(FLUSH_MS);
}

qsizetype PhoneTerminals::flush(bool& left) {
    left = false;
    qsizetype sent = 0;
    if (!session_) return 0;
    QElapsedTimer clock;
    clock.start();
    // At least one, so the division below holds with no allowed phone.
    const qsizetype phones = std::max<qsizetype>(1, session_->allowed_phones().size());
    qsizetype wire_left = WIRE_BYTES;
    // Each round starts one terminal further on, so a flooding one cannot keep the others' output
    // waiting.
    std::vector<std::pair<const QString, Attachment>*> order;
    for (auto& entry : attached_)
        order.push_back(&entry);
    // With three attachments and turn_ at 4, the round starts at index 1 and ends at index 0.
    if (!order.empty())
        std::rotate(order.begin(), order.begin() + std::ptrdiff_t(turn_++ % order.size()), order.end());
    for (auto* entry : order) {
        const QString& id = entry->first;
        Attachment& a = entry->second;
        // New output is taken only once the last batch is out, so a backlog gathers in
        // PhoneOutput's bounded buffer rather than here.
        if (a.unsent.isEmpty()) {
            PhoneOutput::Taken taken = a.output->take();
            if (taken.overflowed) {
                // The road could not keep up: the screen as it is now stands in for what was lost.
                if (Terminal* terminal = a.output->terminal()) send_screen(id, terminal);
                continue;
            }
            a.unsent = std::move(taken.bytes);
        }
        qsizetype at = 0;
        while (at < a.unsent.size()) {
            if (wire_left <= 0 || session_->backlog() > RemoteSession::HIGH_WATER ||
                clock.elapsed() >= BUDGET_MS)
                break;
            // Two phones get pieces of up to 32,768 bytes, which spend the whole round. With 20
            // phones the share of 3,276 is raised to MIN_FRAME, so a full piece costs 81,920 and
            // leaves wire_left negative, which ends the round.
            const qsizetype piece = std::clamp(wire_left / phones, MIN_FRAME, MAX_FRAME);
            const std::string_view rest(a.unsent.constData() + at,
                                        std::size_t(std::min(a.unsent.size() - at, piece)));
            // Only a shortened piece can split a character, as take already ends on a whole one.
            // Should no whole character fit, the piece goes as it is, since an n of 0 would make
            // no progress.
            std::size_t n =
                qsizetype(rest.size()) < a.unsent.size() - at ? whole_utf8_prefix(rest) : rest.size();
            if (n == 0) n = rest.size();
            session_->send_encoded_to_allowed(out_frame(id, rest.substr(0, n)));
            at += qsizetype(n);
            wire_left -= qsizetype(n) * phones;
            sent += qsizetype(n) * phones;
        }
        a.unsent.remove(0, at);
        if (!a.unsent.isEmpty()) left = true;
    }
    return sent;
}

} // namespace hd::remote
