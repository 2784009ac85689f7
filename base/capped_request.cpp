/*
 * Sends one HTTP request and holds the calling thread in a local event loop until the reply
 * finishes. Size cap, deadline, cancel flag and refused redirect all end it through one lambda,
 * which records the reason and aborts the reply. After the loop a recorded reason decides the
 * outcome; otherwise the reply's own status and error do.
 */
#include "base/capped_request.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace hd {

CappedAnswer send_capped(QNetworkAccessManager& manager, const CappedRequest& ask) {
    using Outcome = CappedAnswer::Outcome;
    CappedAnswer answer;
    QNetworkRequest request = ask.request;
    // Under the user-verified policy Qt waits at each redirect until redirectAllowed is emitted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         ask.follow_redirect ? QNetworkRequest::UserVerifiedRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(ask.timeout_s * 1000);

    std::unique_ptr<QNetworkReply> reply;
    if (ask.method == "GET")
        reply.reset(manager.get(request));
    else if (ask.method == "DELETE")
        reply.reset(manager.deleteResource(request));
    else
        reply.reset(manager.sendCustomRequest(request, ask.method, ask.body));
    // One byte above the cap is enough to tell too long from just fitting: with a cap of 100, a
    // body of 100 passes and the 101st byte gives TooBig.
    reply->setReadBufferSize(ask.max_bytes + 1);

    std::optional<Outcome> ended; // why the exchange was cut short, when it was
    auto end_with = [&](Outcome why) {
        // The first reason stays, whatever fires later. It is set before abort(), which makes the
        // reply finish and so quits the loop.
        if (!ended) ended = why;
        reply->abort();
    };
    // Follows the redirects, so a relative target is resolved against the latest hop and not the
    // first address.
    QUrl current = request.url();
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), [&](const QUrl& to) {
        const QUrl target = current.resolved(to);
        if (!ask.follow_redirect(current, target)) {
            answer.redirect_to = target;
            return end_with(Outcome::RedirectRefused);
        }
        current = target;
        emit reply->redirectAllowed();
    });
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), [&] {
        // With a cap of 100 and 60 bytes held, at most 41 more are read.
        answer.body += reply->read(ask.max_bytes + 1 - answer.body.size());
        if (answer.body.size() > ask.max_bytes) end_with(Outcome::TooBig);
    });
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out restarts with every byte; this one bounds the whole exchange.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [&] { end_with(Outcome::TimedOut); });
    deadline.start(ask.timeout_s * 1000);
    QTimer poll;
    if (ask.cancel) {
        QObject::connect(&poll, &QTimer::timeout, reply.get(), [&] {
            if (ask.cancel->load()) end_with(Outcome::Cancelled);
        });
        poll.start(100);
    }
    // A reply that has already finished will not emit finished again, so entering the loop then
    // would wait forever.
    if (!reply->isFinished()) loop.exec();
    deadline.stop();
    poll.stop();

    if (ended) {
        answer.outcome = *ended;
        // A refused redirect keeps the body read so far; the other early ends drop their partial
        // one.
        if (*ended != Outcome::RedirectRefused) answer.body.clear();
        return answer;
    }
    // Takes what was still buffered when the reply finished, under the same cap.
    answer.body += reply->read(ask.max_bytes + 1 - answer.body.size());
    if (answer.body.size() > ask.max_bytes || reply->bytesAvailable() > 0) {
        answer.body.clear();
        answer.outcome = Outcome::TooBig;
        return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    if (!status.isValid()) {
        // The transfer time-out shows as a cancelled operation.
        answer.outcome = reply->error() == QNetworkReply::OperationCanceledError ? Outcome::TimedOut
                                                                                 : Outcome::Unreachable;
        return answer;
    }
    answer.status = status.toInt();
    if (answer.status >= 300 && answer.status < 400)
        answer.redirect_to =
            current.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    // An error status such as 404 also counts as answered, with its text in error.
    answer.outcome = Outcome::Answered;
    return answer;
}

} // namespace hd
