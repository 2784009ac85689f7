/*
 * Decides for each phone whether its frames may act, by a challenge and an answer to it. A phone
 * moves from joined to challenge, then through judge into cleared_; admit checks that state for
 * each later frame and asks for a challenge when it is missing. left, forget_all and relock take
 * the clearance away again. Delays come from two places, the phone's own record in failures_ and
 * the shared guesses_, and both are consulted before a challenge is sent and before an answer is
 * judged.
 */
#include "remote/phone_gate.h"

#include "remote/device_password.h"

#include <QDeadlineTimer>
#include <utility>

namespace hd::remote {

namespace {

// Failure records outlive the phones that left, so the table needs a bound of its own.
constexpr std::size_t MAX_FAILURE_RECORDS = 1024;

Json typed(const char* type) {
    Json frame = Json::object();
    frame["t"] = type;
    return frame;
}

} // namespace

// guesses_ reads the time through clock_ by way of this object, so clock_ must stay declared
// before it and the gate must not be copied or moved.
PhoneGate::PhoneGate(Send send, Clock clock, GuessLimits limits)
    : send_(std::move(send)),
      clock_(clock ? std::move(clock) : [] { return QDeadlineTimer::current().deadline(); }),
      guesses_([this] { return clock_(); }, limits) {}

void PhoneGate::joined(const QString& client) {
    if (client.isEmpty()) return;
    if (!present_.contains(client)) present_ << client;
    greet(client);
}

// The phone's failure record is kept on purpose of the back-off: the same id joining again still
// has to wait out its time.
void PhoneGate::left(const QString& client) {
    present_.removeAll(client);
    cleared_.removeAll(client);
    nonces_.erase(client);
    waiting_.removeAll(client);
    challenged_at_.erase(client);
}

void PhoneGate::forget_all() {
    // The count of wrong passwords stays: a relay that drops the connection must not reset it.
    present_.clear();
    cleared_.clear();
    nonces_.clear();
    waiting_.clear();
    challenged_at_.clear();
}

void PhoneGate::wake() {
    if (guesses_.wait_left() > 0) return;
    // The list is emptied before the loop because challenge may put a phone back on it.
    const QStringList asked = std::exchange(waiting_, {});
    for (const QString& client : asked)
        if (present_.contains(client) && !cleared_.contains(client) && has_device_password())
            challenge(client);
}

bool PhoneGate::is_allowed(const QString& client) const {
    return !client.isEmpty() && present_.contains(client) && cleared_.contains(client) &&
           has_device_password();
}

QStringList PhoneGate::allowed() const {
    if (!has_device_password()) return {};
    QStringList out;
    for (const QString& c : present_)
        if (cleared_.contains(c)) out << c;
    return out;
}

qint64 PhoneGate::backoff_left(const QString& client) const {
    const auto it = failures_.find(client);
    if (it == failures_.end()) return 0;
    return std::max<qint64>(0, it->second.until - clock_());
}

void PhoneGate::greet(const QString& client) {
    if (client.isEmpty()) return;
    if (!has_device_password()) {
        // Nothing to prove against: the phone is told why it gets nothing.
        send_(client, typed("locked"));
        return;
    }
    challenge(client);
}

// Sends a new nonce, or nothing when the phone is backing off, everyone has to wait, or its last
// challenge is recent. In the second case the phone is remembered for wake. A new nonce replaces
// the old one, so an answer to the earlier challenge no longer counts.
void PhoneGate::challenge(const QString& client) {
    if (client.isEmpty() || backoff_left(client) > 0) return;
    if (guesses_.wait_left() > 0) {
        if (!waiting_.contains(client)) waiting_ << client;
        return;
    }
    // The interval holds only while a nonce is outstanding. After an answer used it up, the next
    // challenge need not wait for it.
    if (const auto sent = challenged_at_.find(client); sent != challenged_at_.end() &&
                                                       nonces_.count(client) &&
                                                       clock_() - sent->second < CHALLENGE_INTERVAL_MS)
        return; // the one it has is still good
    const std::optional<DeviceChallenge> record = device_challenge();
    if (!record) return; // a damaged verifier: nobody can be cleared until it is set again
    const QString nonce = random_hex16();
    nonces_[client] = nonce;
    challenged_at_[client] = clock_();
    Json frame = typed("authneed");
    frame["nonce"] = nonce.toStdString();
    frame["salt"] = record->salt.toStdString();
    frame["iters"] = record->iters;
    send_(client, frame);
}

// False covers both an unknown phone, which gets no reply, and one that still has to prove itself,
// which may be challenged here.
bool PhoneGate::admit(const QString& client) {
    if (client.isEmpty() || !present_.contains(client)) return false;
    if (is_allowed(client)) return true;
    if (has_device_password()) challenge(client);
    return false;
}

bool PhoneGate::judge(const QString& client, const QString& nonce, const QString& proof) {
    if (client.isEmpty() || !present_.contains(client)) return false;
    if (!has_device_password()) {
        nonces_.erase(client);
        send_(client, typed("locked"));
        return false;
    }
    QString outstanding;
    if (const auto it = nonces_.find(client); it != nonces_.end()) {
        outstanding = it->second;
        nonces_.erase(it); // used up whatever the answer
    }
    // While this phone or every phone has to wait, answers are refused unread: no guess is judged.
    const bool backing_off = backoff_left(client) > 0 || guesses_.wait_left() > 0;
    const bool right = !backing_off && !outstanding.isEmpty() &&
                       constant_time_equal(outstanding.toUtf8(), nonce.toUtf8()) &&
                       verify_device_proof(outstanding, proof);
    if (right) {
        failures_.erase(client);
        guesses_.right();
        if (!cleared_.contains(client)) cleared_ << client;
        send_(client, typed("authok"));
        return true;
    }
    cleared_.removeAll(client);
    if (!backing_off) {
        // An answer without an outstanding challenge counts against this phone but not towards the
        // shared limit, as no password was tested.
        if (!outstanding.isEmpty()) guesses_.wrong();
        Failures& f = failures_[client];
        ++f.count;
        if (f.count >= FREE_FAILURES) {
            // The third failure gives 1000 ms, the fourth 2000 ms, the eleventh 256000 ms; from
            // the twelfth on the 300000 ms maximum applies. Stopping at 20 doublings keeps the
            // shift within 64 bits however high the count goes.
            const int doublings = std::min(f.count - FREE_FAILURES, 20);
            f.until = clock_() + std::min(MAX_BACKOFF_MS, FIRST_BACKOFF_MS << doublings);
        }
        if (failures_.size() > MAX_FAILURE_RECORDS) {
            // Keep the table small: the record that ran out first goes.
            auto oldest = failures_.begin();
            for (auto it = failures_.begin(); it != failures_.end(); ++it)
                if (it->second.until < oldest->second.until && it->first != client) oldest = it;
            if (oldest->first != client) failures_.erase(oldest);
        }
    }
    send_(client, typed("authbad"));
    return false;
}

// Dropping the nonces makes answers to old challenges worthless and also lets greet challenge at
// once, without the interval. Phones that were present but not cleared are not greeted; their next
// frame brings them a challenge through admit.
QStringList PhoneGate::relock() {
    const QStringList was_cleared = cleared_;
    cleared_.clear();
    nonces_.clear();
    for (const QString& client : was_cleared)
        if (present_.contains(client)) greet(client);
    return was_cleared;
}

} // namespace hd::remote
