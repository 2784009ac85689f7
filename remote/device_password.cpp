#include "remote/device_password.h"

#include "base/config.h"
#include "base/json_io.h"
#include "base/state_read.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace hd::remote {

namespace {

struct Record {
    QString salt;
    QByteArray hash; // 32 bytes, empty when the stored text is not 64 hex digits
    int iters = PBKDF2_ITERS;
};

bool is_hex(const QString& text) {
    if (text.isEmpty() || text.size() % 2 != 0) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    return true;
}

std::optional<Record> usable_record() {
    // A copy left readable by others (an old version's, a restored backup) is closed as it is read.
    ReadOptions options;
    options.owner_only = true;
    const FileRead file = read_regular_file(device_password_file(), options);
    if (file.status != ReadStatus::Ok) return std::nullopt;
    const Json doc = parse_json(std::string_view(file.bytes.constData(), size_t(file.bytes.size())));
    if (!doc.is_object()) return std::nullopt;
    const auto salt = doc.find("salt");
    const auto hash = doc.find("hash");
    if (salt == doc.end() || hash == doc.end() || !salt->is_string() || !hash->is_string())
        return std::nullopt;
    Record r;
    r.salt = to_qstring(*salt);
    const QString hash_hex = to_qstring(*hash);
    if (is_hex(hash_hex) && hash_hex.size() == 64) r.hash = QByteArray::fromHex(hash_hex.toLatin1());
    const auto iters = doc.find("iters");
    if (iters != doc.end()) {
        if (iters->is_number_unsigned() || iters->is_number_integer()) {
            const long long n =
                iters->is_number_unsigned()
                    ? (long long)std::min<unsigned long long>(iters->get<unsigned long long>(), LLONG_MAX)
                    : iters->get<long long>();
            if (n < 1 || n > INT_MAX) return std::nullopt;
            r.iters = int(n);
        } else {
            return std::nullopt; // not a whole number: no challenge can be made from it
        }
    }
    return r;
}

} // namespace

QString device_password_file() {
    return config_dir() + QStringLiteral("/device_password.json");
}

QString device_password_problem(const QString& password) {
    if (password.toUcs4().size() >= MIN_DEVICE_PASSWORD_LENGTH) return {};
    // The relay sees the salt, the nonce and the answer, so it can try passwords offline as fast
    // as it likes: only length keeps that slow.
    return QStringLiteral("A device password needs at least %1 characters: the relay passes on each phone's "
                          "answer and could try short passwords against it until one fits.")
        .arg(MIN_DEVICE_PASSWORD_LENGTH);
}

QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iters) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iters, 32);
}

QString random_hex16() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

bool constant_time_equal(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

WriteResult set_device_password(const QString& password) {
    const QString path = device_password_file();
    if (password.isEmpty()) {
        WriteResult done;
        done.ok = !QFileInfo::exists(path) || QFile::remove(path);
        if (done) return done;
        WriteResult failed;
        failed.error = QStringLiteral("Could not remove %1.").arg(path);
        return failed;
    }
    if (!ensure_dirs()) {
        WriteResult failed;
        failed.error = QStringLiteral("Could not create the folder %1.").arg(config_dir());
        return failed;
    }
    const QString salt = random_hex16();
    const QByteArray hash = pbkdf2(password, QByteArray::fromHex(salt.toLatin1()), PBKDF2_ITERS);
    // One line, in this order, with a blank after each colon and comma, and no line end.
    const QByteArray line = "{\"salt\": \"" + salt.toLatin1() +
                            "\", \"iters\": " + QByteArray::number(PBKDF2_ITERS) + ", \"hash\": \"" +
                            hash.toHex() + "\"}";
    return write_state_file(path, line, FileMode::OwnerOnly, path + QStringLiteral(".tmp"));
}

bool has_device_password() {
    return QFileInfo::exists(device_password_file());
}

std::optional<DeviceChallenge> device_challenge() {
    const std::optional<Record> r = usable_record();
    if (!r) return std::nullopt;
    return DeviceChallenge{r->salt, r->iters};
}

bool verify_device_proof(const QString& nonce, const QString& proof) {
    if (nonce.isEmpty() || proof.isEmpty() || !is_hex(proof)) return false;
    const std::optional<Record> r = usable_record();
    if (!r || r->hash.isEmpty()) return false;
    const QByteArray expected =
        QMessageAuthenticationCode::hash(nonce.toUtf8(), r->hash, QCryptographicHash::Sha256);
    return constant_time_equal(expected, QByteArray::fromHex(proof.toLatin1()));
}

} // namespace hd::remote
