#pragma once
// Which phones may act and be told anything: the device-password gate in front of every phone
// frame. A phone is allowed only when the relay announced it ("client_joined" since the socket
// opened), a device password is set, and the phone answered a challenge for it. Without a device
// password no phone is allowed at all: the account alone never reaches a shell.
//
// Challenges: a fresh 16-byte nonce per challenge, at most one outstanding per phone, used up by
// the first answer whatever it is, so a recorded answer cannot be replayed. A phone's frames
// while its challenge is outstanding bring it a new one at most once every
// CHALLENGE_INTERVAL_MS: a phone at the prompt that floods the window is not answered frame by
// frame. Failed answers back
// off per phone: after the third wrong one in a row a phone is not challenged again (and its
// answers are refused unread) for 1 s, then 2 s, 4 s … up to 5 minutes. They are also counted for
// all phones together (GuessLimiter), since the relay gives a phone that reconnects a new id: past
// the limit every challenge waits, and the phones that asked meanwhile are challenged by wake().
//
// No sockets and no timers: the session feeds it what the relay says and sends what it hands back.
#include "base/json_io.h"
#include "remote/guess_limiter.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

namespace hd::remote {

class PhoneGate {
  public:
    // Sends one frame to one phone through the relay (never the data channel: the answers here
    // must reach a phone that is not allowed yet).
    using Send = std::function<void(const QString& client, const Json& frame)>;
    using Clock = std::function<qint64()>; // monotonic milliseconds

    static constexpr int FREE_FAILURES = 3;
    static constexpr qint64 FIRST_BACKOFF_MS = 1000;
    static constexpr qint64 MAX_BACKOFF_MS = 5 * 60 * 1000;
    static constexpr qint64 CHALLENGE_INTERVAL_MS = 1000;

    explicit PhoneGate(Send send, Clock clock = {}, GuessLimits limits = {});
    PhoneGate(const PhoneGate&) = delete;
    PhoneGate& operator=(const PhoneGate&) = delete;

    // The relay announced a phone: it is present and greeted.
    void joined(const QString& client);
    // A phone left: it is neither present nor cleared, and its nonce is gone.
    void left(const QString& client);
    // The socket closed, stop, sign-out of all phones: nobody is present or cleared.
    void forget_all();
    // Whether a phone frame (any but "auth") may act. A present phone that is not cleared is
    // challenged instead (unless it is backing off); a phone never announced is ignored.
    bool admit(const QString& client);
    // An "auth" frame: answers "authok" or "authbad"; true when the phone is now cleared.
    bool judge(const QString& client, const QString& nonce, const QString& proof);
    // After the device password was set, changed or cleared: the cleared phones are greeted again
    // under the new password (challenged, or told the computer has none). Returns them.
    QStringList relock();

    bool is_present(const QString& client) const { return present_.contains(client); }
    bool is_allowed(const QString& client) const;
    // Allowed phones in the order they joined.
    QStringList allowed() const;
    QStringList present() const { return present_; }
    // Milliseconds until a phone may be challenged again (0: now).
    qint64 backoff_left(const QString& client) const;

    // Milliseconds until any phone may be challenged again after too many wrong passwords.
    qint64 challenges_wait_left() const { return guesses_.wait_left(); }
    // Whether phones asked for a challenge while they had to wait.
    bool has_waiting_phones() const { return !waiting_.isEmpty(); }
    // Once the wait is over: challenges the phones that asked meanwhile.
    void wake();
    // How many wrong device passwords came this run, and when.
    WrongPasswords wrong_passwords() const { return guesses_.record(); }

  private:
    void greet(const QString& client);
    void challenge(const QString& client);

    struct Failures {
        int count = 0;
        qint64 until = 0;
    };

    Send send_;
    Clock clock_;
    QStringList present_;
    QStringList cleared_;
    std::map<QString, QString> nonces_;
    std::map<QString, qint64> challenged_at_; // when each outstanding nonce was sent
    std::map<QString, Failures> failures_;
    GuessLimiter guesses_;
    QStringList waiting_; // phones that asked for a challenge while every challenge waited
};

} // namespace hd::remote
