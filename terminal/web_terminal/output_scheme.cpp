#include "terminal/web_terminal/output_scheme.h"

#include <QBuffer>
#include <QHash>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace hd {

namespace {

QHash<QString, OutputRequests*>& targets() {
    static QHash<QString, OutputRequests*> map;
    return map;
}

bool& registered() {
    static bool done = false;
    return done;
}

} // namespace

bool register_output_scheme() {
    if (registered()) return true;
    QWebEngineUrlScheme scheme(OUTPUT_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // The page, from the program's resources, may read the answers (they carry the headers that
    // allow it). Not a local scheme: the engine would refuse the page's requests.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Too late once the engine runs: then the scheme stays unknown and the page gets its output
    // through the web channel instead.
    registered() = QWebEngineUrlScheme::schemeByName(OUTPUT_SCHEME).name() == OUTPUT_SCHEME;
    return registered();
}

bool OutputSchemeHandler::install(QWebEngineProfile* profile) {
    if (!registered() || !profile) return false;
    if (!profile->urlSchemeHandler(OUTPUT_SCHEME))
        profile->installUrlSchemeHandler(OUTPUT_SCHEME, new OutputSchemeHandler(profile));
    return true;
}

QString OutputSchemeHandler::add(OutputRequests* target, QString* address) {
    QString key;
    for (int i = 0; i < 4; ++i)
        key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    targets().insert(key, target);
    if (address) *address = registered() ? QLatin1String(OUTPUT_SCHEME) + QLatin1Char(':') + key : QString();
    return key;
}

void OutputSchemeHandler::remove(const QString& key) {
    targets().remove(key);
}

void OutputSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    OutputRequests* target = targets().value(job->requestUrl().path());
    if (!target || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    target->take_output_request(job);
}

void reply_with_bytes(QWebEngineUrlRequestJob* job, QByteArray bytes) {
    auto* body = new QBuffer(job); // read by the engine after this returns; goes with the job
    body->setData(std::move(bytes));
    body->open(QIODevice::ReadOnly);
    job->reply("application/octet-stream", body);
}

} // namespace hd
