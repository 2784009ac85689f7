/*
 * Keeps the times of recent wrong proofs in a sliding window and turns a full window into a wait
 * that ends at `until_`. Nothing here blocks by itself: the caller has to ask wait_left() before
 * it challenges or judges. The record shown to the user is kept apart from the window, so neither
 * right() nor the end of a wait resets it.
 */
#include "remote/guess_limiter.h"

#include <QLocale>

namespace hd::remote {

namespace {

// The C locale keeps month names in English whatever the desktop's language is.
QString clock_text(const QDateTime& when, const QDateTime& now) {
    const QString format =
        when.date() == now.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("d MMM HH:mm:ss");
    return QLocale::c().toString(when, format);
}

} // namespace

GuessLimiter::GuessLimiter(Clock clock, GuessLimits limits) : clock_(std::move(clock)), limits_(limits) {}

void GuessLimiter::wrong() {
    const qint64 now = clock_();
    const QDateTime wall = QDateTime::currentDateTime();
    ++record_.count;
    if (!record_.first.isValid()) record_.first = wall;
    record_.last = wall;
    // The times are in rising order, so stopping at the first recent one is enough; one exactly
    // window_ms old is already out.
    while (!recent_.empty() && now - recent_.front() >= limits_.window_ms)
        recent_.pop_front();
    recent_.push_back(now);
    if (int(recent_.size()) < limits_.limit) return;
    // The limit is reached: everybody waits, longer each time, and the count starts afresh after.
    const int doublings = std::min(times_limited_, 30);
    // With the default limits the waits are 60, 120 and 240 s, then 300 s, because 480 is over the
    // cap.
    const qint64 wait = std::min(limits_.max_wait_ms, limits_.first_wait_ms << doublings);
    ++times_limited_;
    until_ = now + wait;
    recent_.clear();
}

// A wait already running is not cut short, since `until_` stays as it is.
void GuessLimiter::right() {
    times_limited_ = 0;
    recent_.clear();
}

qint64 GuessLimiter::wait_left() const {
    return std::max<qint64>(0, until_ - clock_());
}

WrongPasswords GuessLimiter::record() const {
    WrongPasswords out = record_;
    out.wait_left_ms = wait_left();
    return out;
}

QString wrong_passwords_text(const WrongPasswords& record, const QDateTime& now) {
    if (record.count <= 0) return {};
    QString text =
        record.count == 1
            ? QStringLiteral("A wrong device password came from a phone at %1.")
                  .arg(clock_text(record.last, now))
            : QStringLiteral(
                  "%1 wrong device passwords came from phones, the first at %2 and the last at %3.")
                  .arg(record.count)
                  .arg(clock_text(record.first, now), clock_text(record.last, now));
    if (record.wait_left_ms > 0)
        text += QStringLiteral(" Phones may not try again before %1.")
                    .arg(clock_text(now.addMSecs(record.wait_left_ms), now));
    text += QStringLiteral(" If that was not you, change the device password.");
    return text;
}

} // namespace hd::remote
