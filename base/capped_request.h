#pragma once
// One blocking HTTP request with a cap on the body and a deadline on the whole exchange, for
// worker threads (it spins an event loop of its own on the calling thread). No widgets.
#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QNetworkAccessManager;

namespace hd {

struct CappedRequest {
    QNetworkRequest request;                   // address, headers and TLS settings, as the caller wants them
    QByteArray method = "GET";                 // GET, DELETE or any other verb (sent with `body`)
    QByteArray body;                           // for methods that send one
    qint64 max_bytes = 1 << 20;                // a longer body ends the exchange as TooBig
    int timeout_s = 10;                        // the whole exchange, not only the wait for each byte
    const std::atomic<bool>* cancel = nullptr; // set to end the exchange early (looked at every 100 ms)
    // With it, redirects are followed while it says yes (and refused, ending the exchange, when it
    // says no); without it, a redirect is the answer (its status and target are reported).
    std::function<bool(const QUrl& from, const QUrl& to)> follow_redirect;
};

struct CappedAnswer {
    enum class Outcome { Answered, TooBig, TimedOut, Cancelled, RedirectRefused, Unreachable };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;   // the HTTP status, when the server answered
    QByteArray body;  // at most max_bytes
    QUrl redirect_to; // an unfollowed or refused redirect's target, resolved
    QString error;    // the network layer's reason when Unreachable (or an error status)
    bool answered() const { return outcome == Outcome::Answered; }
};

CappedAnswer send_capped(QNetworkAccessManager& manager, const CappedRequest& ask);

} // namespace hd
