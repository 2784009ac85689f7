#pragma once
// Wrong device passwords counted for the whole session, all phones together. The relay gives a
// phone a new client id on every connection, so a count per phone alone hands a phone that
// reconnects fresh guesses each time; this one is kept by the session for the life of the program
// and never forgotten with the socket (a relay that drops the connection gains nothing).
//
// At most `limit` wrong proofs within `window_ms`: the one that reaches it makes every challenge
// wait, first `first_wait_ms`, doubling with every later time the limit is reached, up to
// `max_wait_ms`. A right proof ends the doubling. It also keeps how many wrong proofs came and
// when, for the Remote dialog and the window's notice.
//
// No timers: the clock is handed in (monotonic milliseconds), the wall clock is read only for
// the times shown to the user.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>

namespace hd::remote {

struct GuessLimits {
    int limit = 5;
    qint64 window_ms = 60'000;
    qint64 first_wait_ms = 60'000;
    qint64 max_wait_ms = 5 * 60'000;
};

// What the user is shown: how many wrong device passwords came this run, the first and the last.
struct WrongPasswords {
    int count = 0;
    QDateTime first;
    QDateTime last;
    qint64 wait_left_ms = 0; // challenges are held back this much longer
};

class GuessLimiter {
  public:
    using Clock = std::function<qint64()>;

    explicit GuessLimiter(Clock clock, GuessLimits limits = {});

    // A proof was judged and was wrong.
    void wrong();
    // A proof was judged and was right: the waits start again from the first.
    void right();
    // Milliseconds until a challenge may be sent or an answer judged (0: now).
    qint64 wait_left() const;
    WrongPasswords record() const;
    const GuessLimits& limits() const { return limits_; }

  private:
    Clock clock_;
    GuessLimits limits_;
    std::deque<qint64> recent_; // times of the wrong proofs within the window
    int times_limited_ = 0;
    qint64 until_ = 0;
    WrongPasswords record_;
};

// "3 wrong device passwords came from phones since 14:02:11, the last at 14:05:40." and, while
// challenges are held back, how long for; "" when none came.
QString wrong_passwords_text(const WrongPasswords& record,
                             const QDateTime& now = QDateTime::currentDateTime());

} // namespace hd::remote
