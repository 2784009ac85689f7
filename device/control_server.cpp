/*
 * Takes one-line "open" requests from a local port and turns them into signals, leaving the
 * opening to whoever is connected. The listener gathers the requests and announces them;
 * take_requests then drains the batch, drops what names no web address, and picks the signal by
 * whether the caller's user is known.
 */
#include "device/control_server.h"

#include "device/web_device.h"

#include <QUrl>

namespace hd {

ControlServer::ControlServer(QObject* parent, OwnerLookup lookup)
    : QObject(parent), lookup_(std::move(lookup)) {}

ControlServer::~ControlServer() = default;

bool ControlServer::start() {
    // A second start keeps the running listener and its port.
    if (server_ && server_->is_listening()) return true;
    // stop closes the listener but keeps the object, so a restart reuses it and requestsWaiting is
    // connected just once.
    if (!server_) {
        server_ = new OwnerCheckedListener(MAX_REQUEST, REQUEST_MS, this, lookup_);
        connect(server_, &OwnerCheckedListener::requestsWaiting, this, &ControlServer::take_requests);
    }
    return server_->listen(quint16(web_device::control_port()));
}

void ControlServer::stop() {
    if (server_) server_->close();
}

bool ControlServer::is_listening() const {
    return server_ && server_->is_listening();
}

quint16 ControlServer::port() const {
    return is_listening() ? server_->port() : 0;
}

// Reads up to the first newline, or the whole text when there is none; trimming also removes the
// "\r" of a CRLF ending. "open localhost:3000" is refused, since without "//" the URL has no host.
QString ControlServer::requested_address(const QByteArray& request) {
    const qsizetype end = request.indexOf('\n');
    const QString text = QString::fromUtf8(end < 0 ? request : request.left(end)).trimmed();
    if (!text.startsWith(QLatin1String("open "))) return {};
    const QString address = text.mid(5).trimmed();
    if (address.isEmpty()) return {};
    // Only pages: a local file, a browser-internal page or a script address from a caller
    // would run in the user's signed-in profile.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return address;
}

void ControlServer::take_requests() {
    for (const HeardRequest& request : server_->take_requests()) {
        // A line cut off at the size limit would name a different address.
        const bool cut = !request.text.contains('\n') && request.text.size() >= MAX_REQUEST;
        // A request of 8192 bytes without a newline counts as cut; a shorter one without a newline
        // is still read as a full line.
        const QString address = cut ? QString() : requested_address(request.text);
        if (address.isEmpty()) continue;
        if (request.owner_known)
            emit openRequested(address);
        else
            emit openAsked(address);
    }
}

} // namespace hd
