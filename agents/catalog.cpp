// The agent catalog client: one blocking request at a time on a pool thread, the readers of its
// answers, and the Catalog object that runs them and answers on the UI thread.
#include "agents/catalog.h"

#include "base/background_work.h"
#include "base/capped_request.h"
#include "base/remote_settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <thread>

namespace hd::agents {

// Compared with the lower-cased file name in upload_icon, so "Logo.PNG" passes.
const QStringList ICON_SUFFIXES = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                   QStringLiteral(".gif"), QStringLiteral(".webp")};
// Both are path segments under /api/agents/ that fetch_mine and publish use, so an agent of that
// name would share its address with them. The comparison is case-sensitive.
const QStringList RESERVED_NAMES = {QStringLiteral("mine"), QStringLiteral("publish")};
const char* const SIGN_IN_FIRST =
    "Sign in to your harrowdeck account first — open Remote (Ctrl+Shift+R) and choose Sign in with Google.";

namespace {

// How much of an error reply is parsed in search of the server's own sentence.
constexpr qint64 ERROR_BODY_BYTES = 8192;
// Hops count from 0, so three redirects are followed and a fourth fails: at most four requests in
// one send.
constexpr int MAX_REDIRECTS = 3;

QString trim_slash(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// An empty base means the configured relay. The result has no trailing slash, so paths that begin
// with one can be appended directly.
QString base_or_default(const QString& base) {
    return trim_slash(base.isEmpty() ? base_url() : base);
}

// A JSON value as text: missing, null, false, zero and empty read as "".
QString text_of(const Json& value) {
    // Trimming makes a text of blanks empty, which is how entry_from_json comes to drop an entry
    // whose name is only spaces.
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QString();
    if (value.is_number_integer()) {
        const long long n =
            value.is_number_unsigned() ? (long long)value.get<unsigned long long>() : value.get<long long>();
        return n == 0 ? QString() : QString::number(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Fifteen significant digits hide binary rounding: a version given as the number 1.1 reads
        // "1.1", and 2.0 reads "2".
        return d == 0.0 ? QString() : QString::number(d, 'g', 15);
    }
    if (value.is_null()) return {};
    // What is left is an array or an object, shown as its JSON text.
    return QString::fromStdString(value.dump()).trimmed();
}

QString member_text(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? QString() : text_of(*it);
}

// Reads a count leniently: what cannot be used becomes 0, so a bad count does not cost the whole
// entry. 12.9 gives 12, the string " 40 " gives 40, and "1,000" gives 0.
qint64 count_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return 0;
    // Asked before is_number_integer, which also holds for unsigned values. The clamp keeps a
    // number above LLONG_MAX from turning negative in the signed result.
    if (it->is_number_unsigned())
        return qint64(std::min<unsigned long long>(it->get<unsigned long long>(), LLONG_MAX));
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // d == d is false for NaN. The bounds stay inside the 64-bit range (about 9.22e18), since
        // converting a double outside it is undefined.
        if (!(d == d) || d > 9.0e18 || d < -9.0e18) return 0;
        return qint64(d);
    }
    if (it->is_string()) {
        const QString digits = QString::fromStdString(it->get<std::string>()).trimmed();
        if (digits.isEmpty()) return 0;
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII. A sign is no
        // digit either, so "-3" reads as 0.
        for (const QChar c : digits)
            if (!c.isDigit() || c.unicode() > 127) return 0;
        bool ok = false;
        const qint64 n = digits.toLongLong(&ok);
        // A digit string too long for 64 bits gives 0, while a JSON number that large is clamped
        // above.
        return ok ? n : 0;
    }
    return 0;
}

// Follows the kind of the value: a non-zero number, a non-empty string and a non-empty list or
// object count as true, whatever the string says.
bool truthy(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0.0;
    if (it->is_string()) return !it->get<std::string>().empty();
    if (it->is_array() || it->is_object()) return !it->empty();
    return true;
}

// Reads a list member as texts. With split_text a plain string is also taken, cut at commas:
// "Read, Grep," gives "Read" and "Grep". Without it a plain string gives an empty list. Strings
// inside an array are kept as they are, neither trimmed nor dropped when empty.
QStringList list_of(const Json& object, const char* key, bool split_text) {
    QStringList out;
    const auto it = object.find(key);
    if (it == object.end()) return out;
    if (it->is_array()) {
        for (const Json& item : *it)
            out << (item.is_string() ? QString::fromStdString(item.get<std::string>()) : text_of(item));
    } else if (split_text && it->is_string()) {
        for (const QString& piece : QString::fromStdString(it->get<std::string>()).split(QLatin1Char(','))) {
            const QString t = piece.trimmed();
            if (!t.isEmpty()) out << t;
        }
    }
    return out;
}

// Apart from localhost only a literal address can match; QHostAddress does not look names up, so
// this does not touch the network.
bool is_loopback_host(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Scheme, host and port must all agree. A missing port is filled in from the scheme, so an https
// url without one matches the same host with :443.
bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower() &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool is_http(const QString& address) {
    return address.startsWith(QLatin1String("http://")) || address.startsWith(QLatin1String("https://"));
}

// The transport security every request uses: the peer's certificate is checked against the
// system's trust store.
QSslConfiguration tls_settings() {
    // A copy of Qt's default configuration, so the change applies only to requests that are given
    // this one.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

// Callers fill this by position, so the order of the fields matters. The request goes to address;
// base only decides, through may_carry_token, whether the session token goes with it.
struct Exchange {
    QByteArray method = "GET";
    QString address;
    QString base;
    QByteArray body;
    QByteArray content_type;
    int timeout_s = INDEX_TIMEOUT;
};

// Prefers the "error" text of a JSON reply to the fixed sentences: a 404 with {"error":
// "Withdrawn"} reads "Withdrawn", one with an HTML page reads "Not found on the server."
QString status_sentence(int status, const QByteArray& body) {
    // A JSON object cut off by the limit no longer parses, so an overlong reply falls through to
    // the sentences by status.
    const auto parsed = try_parse_json(body.left(ERROR_BODY_BYTES).toStdString());
    if (parsed && parsed->is_object()) {
        const auto it = parsed->find("error");
        if (it != parsed->end() && it->is_string()) {
            const QString said = QString::fromStdString(it->get<std::string>()).trimmed();
            if (!said.isEmpty()) return said;
        }
    }
    if (status == 401) return QString::fromUtf8(SIGN_IN_FIRST);
    if (status == 404) return QStringLiteral("Not found on the server.");
    return QStringLiteral("The server answered %1.").arg(status);
}

// One request and at most MAX_REDIRECTS same-server redirects of a GET; the body or a sentence.
Outcome<QByteArray> send(const Exchange& ex) {
    if (!is_http(ex.address))
        return Outcome<QByteArray>::fail(QStringLiteral("%1 is not an http(s) url.").arg(ex.address));
    const QUrl base(ex.base);
    QUrl url(ex.address);
    const QString token = session_token();

    // A network manager belongs to the thread it was made on, and send runs on whichever pool
    // thread has the job, so each call makes its own.
    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    const QString too_big = QStringLiteral("The response was far larger than an agent file.");
    for (int hop = 0;; ++hop) {
        CappedRequest ask;
        ask.request.setUrl(url);
        // Bypasses any cache, so a refresh shows what the server has now.
        ask.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        ask.request.setRawHeader("Accept", "*/*");
        ask.request.setRawHeader("User-Agent", "harrowdeck");
        // A redirect never carries the credential, even on the same server.
        if (hop == 0 && !token.isEmpty() && may_carry_token(url, base))
            ask.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        if (!ex.content_type.isEmpty()) ask.request.setRawHeader("Content-Type", ex.content_type);
        ask.request.setSslConfiguration(tls_settings());
        ask.method = ex.method;
        ask.body = ex.body;
        ask.max_bytes = MAX_BYTES;
        ask.timeout_s = ex.timeout_s;
        CappedAnswer answer = send_capped(manager, ask);

        using Ended = CappedAnswer::Outcome;
        // Size and time limits have sentences of their own and are tested first; other failures
        // without an answer share the transport's error text below.
        if (answer.outcome == Ended::TooBig) return Outcome<QByteArray>::fail(too_big);
        if (answer.outcome == Ended::TimedOut)
            return Outcome<QByteArray>::fail(
                QStringLiteral("Could not reach the server: no answer within %1 s").arg(ex.timeout_s));
        if (!answer.answered())
            return Outcome<QByteArray>::fail(
                QStringLiteral("Could not reach the server: %1").arg(answer.error));
        const int status = answer.status;
        if (status >= 300 && status < 400) {
            const QUrl target = answer.redirect_to;
            // Only a GET is repeated elsewhere. A redirected POST, PUT or DELETE fails with its
            // status, as does a redirect without a usable target.
            if (ex.method != "GET" || hop >= MAX_REDIRECTS || !target.isValid())
                return Outcome<QByteArray>::fail(QStringLiteral("The server answered %1.").arg(status));
            // Compared with the address just asked. As every hop must match the one before it, the
            // whole chain stays on the first address's origin.
            if (!same_origin(target, url))
                return Outcome<QByteArray>::fail(
                    QStringLiteral("The server sent the request on to %1, which is not the catalog's server.")
                        .arg(target.host().isEmpty() ? target.toDisplayString() : target.host()));
            url = target;
            continue;
        }
        // Tested before answer.error because Qt reports 4xx and 5xx as network errors too; the
        // other way round, the server's explanation would be lost behind "Could not reach the
        // server".
        if (status >= 400) return Outcome<QByteArray>::fail(status_sentence(status, answer.body));
        // A good status can still come with an error, such as a connection lost during the body,
        // so the body is not used then.
        if (!answer.error.isEmpty())
            return Outcome<QByteArray>::fail(
                QStringLiteral("Could not reach the server: %1").arg(answer.error));
        return Outcome<QByteArray>{std::move(answer.body), {}};
    }
}

// A list where the entries should be: the "agents" member of an object, or a bare list.
const Json* list_in(const Json& reply) {
    // The pointer leads into reply, which has to outlive it. Null means there is no list, which
    // fetch_index treats as a failure and fetch_mine as nothing to show.
    if (reply.is_array()) return &reply;
    if (reply.is_object()) {
        const auto it = reply.find("agents");
        if (it != reply.end() && it->is_array()) return &*it;
    }
    return nullptr;
}

QString file_name_of(const QString& path) {
    return QFileInfo(path).fileName();
}

QString reserved_refusal(const QString& name) {
    return QStringLiteral("`%1` is a name the catalog keeps for itself — give the agent another name.")
        .arg(name);
}

} // namespace

// Only the name is required; other members fall back to empty, zero or false. Without a name, or
// for a value that is no object, the result is nullopt and fetch_index leaves the entry out.
std::optional<Entry> entry_from_json(const Json& object, const QString& base_text) {
    if (!object.is_object()) return std::nullopt;
    Entry e;
    e.name = member_text(object, "name");
    if (e.name.isEmpty()) return std::nullopt;
    const QString base = trim_slash(base_text);
    e.catalog = base;
    e.description = member_text(object, "description");
    e.summary = member_text(object, "summary");
    e.version = member_text(object, "version");
    e.model = member_text(object, "model");
    e.tools = list_of(object, "tools", true);
    e.tags = list_of(object, "tags", false);
    e.author = member_text(object, "author");
    e.community = truthy(object, "community");
    e.stars = count_of(object, "stars");
    e.downloads = count_of(object, "downloads");
    // A missing url is derived from the name, one starting with a slash is put after base, and
    // anything else is kept as given for fetch_agent to check. A name that agent_address refuses
    // leaves url empty: the entry is still listed, but fetch_agent turns it down.
    const QString url = member_text(object, "url");
    if (url.isEmpty())
        e.url = agent_address(base, e.name);
    else if (url.startsWith(QLatin1Char('/')))
        e.url = base + url;
    else
        e.url = url;
    return e;
}

QString session_token() {
    return remote::session_token();
}

bool signed_in() {
    return !session_token().isEmpty();
}

QString base_url() {
    return trim_slash(remote::relay_http());
}

// The token goes only to the base's own origin, and only over https or, for a server on this
// machine, plain http. An http address on another host gets none, even when it is the base itself.
bool may_carry_token(const QUrl& url, const QUrl& base) {
    if (!url.isValid() || !base.isValid() || !same_origin(url, base)) return false;
    if (url.scheme().toLower() == QLatin1String("https")) return true;
    return url.scheme().toLower() == QLatin1String("http") && is_loopback_host(url.host());
}

QString agent_address(const QString& base, const QString& name) {
    // An empty result means the name cannot be addressed; callers have to test for it before
    // appending to it or sending.
    if (!is_usable_name(name) || RESERVED_NAMES.contains(name)) return {};
    // Encoding keeps the name within one path segment: a space becomes %20.
    return trim_slash(base) + QStringLiteral("/api/agents/") +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// Blocks until the server answers or the time runs out, which is why Catalog runs it on its pool.
// Nameless entries are skipped, and a list that ends up empty is still a success.
Outcome<QList<Entry>> fetch_index(const QString& base_text) {
    const QString base = base_or_default(base_text);
    const auto body = send({"GET", base + QStringLiteral("/api/agents"), base, {}, {}, INDEX_TIMEOUT});
    if (!body) return Outcome<QList<Entry>>::fail(body.error);
    const auto reply = try_parse_json(QString::fromUtf8(*body).toStdString());
    if (!reply)
        return Outcome<QList<Entry>>::fail(QStringLiteral(
            "The server's reply was not JSON — check the relay setting points at a harrowdeck server."));
    const Json* list = list_in(*reply);
    if (!list)
        return Outcome<QList<Entry>>::fail(
            QStringLiteral("The server's reply did not contain an agent list."));
    QList<Entry> entries;
    for (const Json& item : *list)
        if (auto e = entry_from_json(item, base)) entries << *e;
    return Outcome<QList<Entry>>{std::move(entries), {}};
}

// The entry comes from the server's index, so its address is checked before anything is requested,
// and the downloaded file is checked against the entry afterwards.
Outcome<Agent> fetch_agent(const Entry& entry) {
    const QString base = base_or_default(entry.catalog);
    if (entry.url.isEmpty())
        return Outcome<Agent>::fail(
            QStringLiteral("The index offers `%1`, which cannot be an agent's name here.").arg(entry.name));
    if (!is_http(entry.url))
        return Outcome<Agent>::fail(QStringLiteral("%1 is not an http(s) url.").arg(entry.url));
    // An index can name any host, so the origin is compared here; send itself only compares
    // redirects.
    if (!same_origin(QUrl(entry.url), QUrl(base)))
        return Outcome<Agent>::fail(
            QStringLiteral("The index offers `%1` from %2, which is not the catalog's server.")
                .arg(entry.name, QUrl(entry.url).host().isEmpty() ? entry.url : QUrl(entry.url).host()));
    const auto body = send({"GET", entry.url, base, {}, {}, FILE_TIMEOUT});
    if (!body) return Outcome<Agent>::fail(body.error);
    auto agent =
        parse(QString::fromUtf8(*body), QString::fromLatin1(PROJECT), entry.name + QStringLiteral(".md"));
    if (!agent) return agent;
    // An exact comparison: an entry "lint" whose file says "Lint" is refused, so what arrives is
    // the agent that was picked from the index.
    if (agent->name != entry.name)
        return Outcome<Agent>::fail(QStringLiteral("The index offers `%1` but the file calls itself `%2`.")
                                        .arg(entry.name, agent->name));
    // The fallback file name is not a file on this machine.
    agent->path.clear();
    agent->source = entry.url;
    // The index's version only fills a gap; a version written in the file itself wins.
    if (!entry.version.isEmpty() && agent->extra_value(QStringLiteral("version")).isEmpty())
        agent->set_extra(QStringLiteral("version"), entry.version);
    return agent;
}

// Sends the agent's rendered text and gives back the reply's "agent" object. A JSON reply without
// one is still a success, with an empty object, and Catalog::publish then leaves the icon out.
Outcome<Json> publish(const Agent& agent, const QString& base_text) {
    const QString base = base_or_default(base_text);
    // Checked before sending, so a signed-out user gets the sentence without a request being made.
    if (!signed_in()) return Outcome<Json>::fail(QString::fromUtf8(SIGN_IN_FIRST));
    if (RESERVED_NAMES.contains(agent.name)) return Outcome<Json>::fail(reserved_refusal(agent.name));
    const auto body = send({"POST", base + QStringLiteral("/api/agents/publish"), base,
                            agent.render().toUtf8(), "text/markdown; charset=utf-8", PUBLISH_TIMEOUT});
    if (!body) return Outcome<Json>::fail(body.error);
    const auto reply = try_parse_json(QString::fromUtf8(*body).toStdString());
    if (!reply) return Outcome<Json>::fail(QStringLiteral("The server's reply was not JSON."));
    if (reply->is_object()) {
        const auto it = reply->find("agent");
        if (it != reply->end() && it->is_object()) return Outcome<Json>{*it, {}};
    }
    return Outcome<Json>{Json::object(), {}};
}

// The suffix, the file and its size are checked before the name, and nothing is sent until all of
// them pass.
Outcome<bool> upload_icon(const QString& name, const QString& path, const QString& base_text) {
    const QString base = base_or_default(base_text);
    const QString file = file_name_of(path);
    const QString lower = file.toLower();
    bool suffix_ok = false;
    for (const QString& s : ICON_SUFFIXES)
        suffix_ok = suffix_ok || lower.endsWith(s);
    if (!suffix_ok) return Outcome<bool>::fail(QStringLiteral("An icon has to be a PNG, JPEG, GIF or WebP."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Outcome<bool>::fail(QStringLiteral("Could not read %1: %2").arg(file, f.errorString()));
    // One byte more than allowed is enough to see that a file is too large without loading all of
    // it. The message gives the larger of the two sizes in whole KB, rounded down.
    const QByteArray bytes = f.read(MAX_ICON_BYTES + 1);
    if (bytes.size() > MAX_ICON_BYTES || f.size() > MAX_ICON_BYTES)
        return Outcome<bool>::fail(QStringLiteral("%1 is %2 KB — an icon has to be under %3 KB.")
                                       .arg(file)
                                       .arg(std::max<qint64>(f.size(), bytes.size()) / 1024)
                                       .arg(MAX_ICON_BYTES / 1024));
    const QString address = agent_address(base, name);
    if (address.isEmpty()) return Outcome<bool>::fail(reserved_refusal(name));
    const auto body = send(
        {"PUT", address + QStringLiteral("/icon"), base, bytes, "application/octet-stream", PUBLISH_TIMEOUT});
    if (!body) return Outcome<bool>::fail(body.error);
    return Outcome<bool>{true, {}};
}

Outcome<bool> withdraw(const QString& name, const QString& base_text) {
    const QString base = base_or_default(base_text);
    const QString address = agent_address(base, name);
    if (address.isEmpty())
        return Outcome<bool>::fail(
            QStringLiteral("`%1` is not an agent name this program can ask about.").arg(name));
    // There is no sign-in check beforehand: a 401 without an error text of its own comes back as
    // the sign-in sentence from status_sentence.
    const auto body = send({"DELETE", address, base, {}, {}, PUBLISH_TIMEOUT});
    if (!body) return Outcome<bool>::fail(body.error);
    return Outcome<bool>{true, {}};
}

Outcome<QList<Json>> fetch_mine(const QString& base_text) {
    const QString base = base_or_default(base_text);
    // Being signed out is no error here: the list is simply empty, and no request is made.
    if (!signed_in()) return Outcome<QList<Json>>{QList<Json>{}, {}};
    const auto body = send({"GET", base + QStringLiteral("/api/agents/mine"), base, {}, {}, INDEX_TIMEOUT});
    if (!body) return Outcome<QList<Json>>::fail(body.error);
    const auto reply = try_parse_json(QString::fromUtf8(*body).toStdString());
    if (!reply) return Outcome<QList<Json>>::fail(QStringLiteral("The server's reply was not JSON."));
    QList<Json> out;
    // Unlike fetch_index, a reply without a list gives an empty success, and items that are not
    // objects are dropped.
    if (const Json* list = list_in(*reply))
        for (const Json& item : *list)
            if (item.is_object()) out << item;
    return Outcome<QList<Json>>{std::move(out), {}};
}

// --- Catalog -----------------------------------------------------------------------------------

Catalog::Catalog(QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()), pool_(new QThreadPool) {
    // Up to three jobs run side by side; further ones wait in the pool's queue.
    pool_->setMaxThreadCount(3);
    pool_->setObjectName(QStringLiteral("agent catalog"));
}

Catalog::~Catalog() {
    // Set before the queue is cleared, so a job that starts in between sees the flag and skips its
    // request.
    stop();
    // Jobs still running finish their requests elsewhere; nothing they deliver reaches this object.
    QThreadPool* pool = pool_;
    // Drops the jobs that have not started; running ones cannot be interrupted.
    pool->clear();
    if (pool->activeThreadCount() == 0) {
        delete pool;
    } else {
        // Deleting a QThreadPool waits for its threads, which could hold up the UI until a request
        // times out. The wait moves to a detached thread that holds only the pool pointer and
        // never touches this object.
        std::thread([pool] {
            pool->waitForDone();
            delete pool;
        }).detach();
    }
}

bool Catalog::wait_for_jobs(int msecs) {
    // False when the time ran out first. It waits for the work itself, not for the delivery of
    // answers on the UI thread.
    return pool_->waitForDone(msecs);
}

void Catalog::stop() {
    // Nothing sets this back: afterwards new jobs skip their work and finished ones deliver no
    // signal.
    state_->stopped.store(true);
}

template <typename Work, typename Deliver> void Catalog::run(Work work, Deliver deliver) {
    // The job holds its own reference to the state, so it can still read the flag after the
    // Catalog is gone. For the same reason work has to capture copies and not this; deliver is
    // handed the Catalog as an argument instead.
    std::shared_ptr<State> state = state_;
    run_in_background(
        this,
        [state, work = std::move(work)] {
            using Result = decltype(work());
            // An empty optional stands for "stopped", apart from a failed Outcome, which is
            // delivered with its error.
            return state->stopped.load() ? std::optional<Result>() : std::optional<Result>(work());
        },
        // Checked again on the UI thread, where the Catalog lives and dies.
        [this, state, deliver = std::move(deliver)](auto result) mutable {
            if (result && !state->stopped.load()) deliver(this, std::move(*result));
        },
        pool_);
}

void Catalog::refresh(const QString& base) {
    // On failure the signal carries an empty list along with the error, so a receiver has to read
    // the error to tell that from an empty catalog.
    run([base] { return fetch_index(base); },
        [](Catalog* c, Outcome<QList<Entry>> r) { emit c->indexReady(r ? *r : QList<Entry>{}, r.error); });
}

void Catalog::refresh_mine(const QString& base) {
    run([base] { return fetch_mine(base); },
        [](Catalog* c, Outcome<QList<Json>> r) { emit c->mineReady(r ? *r : QList<Json>{}, r.error); });
}

void Catalog::download(const Entry& entry) {
    run([entry] { return fetch_agent(entry); },
        [name = entry.name](Catalog* c, Outcome<Agent> r) {
            emit c->agentReady(name, r ? std::optional<Agent>(*r) : std::nullopt, r.error);
        });
}

void Catalog::publish(const Agent& agent, const QString& icon, const QString& base) {
    // Tells the endings apart: a note with an empty submission means publishing failed, a note
    // with a filled one means only the icon failed, and no note means no step reported an error.
    struct Answer {
        Json submission = Json::object();
        QString note;
    };
    run(
        [agent, icon, base] {
            Answer a;
            // Qualified, since the member of the same name would hide the free function.
            const auto sent = hd::agents::publish(agent, base);
            if (!sent) {
                a.note = sent.error;
                return a;
            }
            a.submission = *sent;
            // The icon goes second, and only after a submission the server confirmed with an agent
            // object. Its failure leaves the submission in place and is only noted.
            if (!icon.isEmpty() && !a.submission.empty()) {
                const auto drawn = upload_icon(agent.name, icon, base);
                if (!drawn)
                    a.note =
                        QStringLiteral("The agent was submitted, but the icon was not: %1").arg(drawn.error);
            }
            return a;
        },
        [name = agent.name](Catalog* c, Answer a) { emit c->published(name, a.submission, a.note); });
}

void Catalog::withdraw(const QString& name, const QString& base) {
    // An empty error in the signal means success; the bool in the Outcome carries nothing further.
    run([name, base] { return hd::agents::withdraw(name, base); },
        [name](Catalog* c, Outcome<bool> r) { emit c->withdrawn(name, r.error); });
}

} // namespace hd::agents
