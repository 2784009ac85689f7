// The Codex account from the login file's identity token. Only the claims' e-mail, name and
// plan leave this file; the token is never shown, logged or kept.
#include "agent_cli/claude_status_io.h"
#include "agent_cli/codex_status_readers.h"
#include "base/config.h"

#include <QFile>

namespace hd::codex {

namespace {

constexpr qint64 MAX_LOGIN_BYTES = 1024 * 1024;
constexpr char AUTH_CLAIM[] = "https://api.openai.com/auth";

// Takes the account from the login file's JSON. tokens.id_token has three parts separated by dots,
// and the middle one is Base64url text holding the claims as JSON. An unexpected shape on the way
// there gives none.
std::optional<Account> account_in(const QByteArray& bytes) {
    const Json doc = parse_json(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!doc.is_object()) return std::nullopt;
    const auto tokens = doc.find("tokens");
    if (tokens == doc.end() || !tokens->is_object()) return std::nullopt;
    const auto id = tokens->find("id_token");
    if (id == tokens->end() || !id->is_string()) return std::nullopt;
    const QByteArray token = QByteArray::fromStdString(id->get<std::string>());
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return std::nullopt;
    QByteArray middle = parts[1];
    // Such tokens leave out the Base64 padding, so it is put back up to a multiple of four: 6
    // characters get two signs, 7 get one.
    while (middle.size() % 4)
        middle.append('=');
    // With the abort flag a character outside the alphabet fails the decoding; by default Qt would
    // skip it and return what is left.
    const auto decoded = QByteArray::fromBase64Encoding(middle, QByteArray::Base64UrlEncoding |
                                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const Json claims =
        parse_json(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    if (!claims.is_object()) return std::nullopt;
    Account a;
    a.email = json_string(claims, "email");
    if (a.email.isEmpty()) return std::nullopt;
    a.name = json_string(claims, "name");
    // The plan sits one level deeper, in an object whose key is the whole URL. Without that object
    // the account is still returned.
    if (const auto auth = claims.find(AUTH_CLAIM); auth != claims.end() && auth->is_object())
        a.plan = title_case(json_string(*auth, "chatgpt_plan_type"));
    return a;
}

} // namespace

QString login_file() {
    return codex_home() + QStringLiteral("/auth.json");
}

std::optional<Account> read_account(UsageCache& cache) {
    const QString path = login_file();
    const std::optional<CliFileStamp> st = stamp_of(path);
    if (!st || !st->regular) return std::nullopt;
    // An unchanged time and size answer from memory, without opening the file.
    if (cache.login && cache.login->mtime_ns == st->mtime_ns && cache.login->size == st->size)
        return cache.login->account;
    // Checked before opening, so an oversized file isn't loaded into memory; exactly 1 MiB still
    // passes.
    if (st->size > MAX_LOGIN_BYTES) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<Account> a = account_in(f.readAll());
    // The stamp was taken before the read, so a write in between that alters it makes the next
    // call read again.
    if (a) cache.login = LoginEntry{st->mtime_ns, st->size, *a}; // failures are read again
    return a;
}

} // namespace hd::codex
