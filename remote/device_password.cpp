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
#include <atomic>
#include <mutex>
#include <sys/stat.h>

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

std::optional<Record> read_record() {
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

// The record as last read, with what the file looked like then: a phone's challenge and its
// answer read the file again only after it changed (a new password, a restored copy), not each
// time, so a flood of frames from phones at the password prompt costs no file reads.
struct Seen {
    QString path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    std::optional<Record> record;
    bool valid = false;

    bool same(const QString& p, const struct stat& st) const {
        return valid && p == path && st.st_dev == dev && st.st_ino == ino && st.st_size == size &&
               st.st_mtim.tv_sec == mtime.tv_sec && st.st_mtim.tv_nsec == mtime.tv_nsec &&
               st.st_ctim.tv_sec == ctime.tv_sec && st.st_ctim.tv_nsec == ctime.tv_nsec;
    }
    void take(const QString& p, const struct stat& st, std::optional<Record> r) {
        path = p;
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        ctime = st.st_ctim;
        record = std::move(r);
        valid = true;
    }
};

std::mutex seen_lock;
Seen seen;
std::atomic<int> reads{0};

std::optional<Record> usable_record() {
    const QString path = device_password_file();
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return std::nullopt;
    std::lock_guard lock(seen_lock);
    if (seen.same(path, st)) return seen.record;
    std::optional<Record> record = read_record();
    ++reads;
    // Reading may have closed a copy others could read, which the file's change time shows.
    if (::stat(native.constData(), &st) == 0)
        seen.take(path, st, record);
    else
        seen.valid = false;
    return record;
}

void forget_record() {
    std::lock_guard lock(seen_lock);
    seen.valid = false;
}

} // namespace

int device_verifier_reads() {
    return reads;
}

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
    forget_record();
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
    const WriteResult written =
        write_state_file(path, line, FileMode::OwnerOnly, path + QStringLiteral(".tmp"));
    forget_record();
    return written;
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
