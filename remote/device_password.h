#pragma once
// The device password: a second lock on top of the account. This machine keeps only a PBKDF2
// verifier of it in `device_password.json` (the configuration folder, owner-only, one line:
// {"salt": 32 hex digits, "iters": 200000, "hash": 64 hex digits}) and never the password. A phone
// is handed the salt, the count and a one-time nonce and answers with HMAC-SHA256 keyed by the
// derived digest over the nonce; a proof is good for that nonce only.
//
// The file is as good as the password to a phone: the proof is keyed by the stored hash itself,
// so whoever reads the file can answer every challenge. It stays owner-only.
#include "base/atomic_file.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace hd::remote {

inline constexpr int PBKDF2_ITERS = 200000;
// The shortest device password the user may set, in characters.
inline constexpr int MIN_DEVICE_PASSWORD_LENGTH = 8;

// Why a new device password will not do, as a sentence for the user; "" when it will.
QString device_password_problem(const QString& password);

QString device_password_file();

// Sets the password (200,000 rounds: call it off the UI thread). An empty password deletes the
// file (no error when there is none). A failed write leaves the previous file.
WriteResult set_device_password(const QString& password);
// The file's existence alone means a password is set (also a damaged one).
bool has_device_password();

struct DeviceChallenge {
    QString salt;
    int iters = PBKDF2_ITERS;
};
// From a usable record (an object with "salt" and "hash"; "iters" a positive whole number, 200000
// when missing); never the hash. None otherwise.
std::optional<DeviceChallenge> device_challenge();
// Whether `proof` (hex, either case) is HMAC-SHA256 keyed by the stored hash over the nonce's
// UTF-8 bytes, compared in constant time. False without a usable record or for empty input.
bool verify_device_proof(const QString& nonce, const QString& proof);

// Tests: how often the file has been read. It is read again only after it changed.
int device_verifier_reads();

// PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes, 32 bytes.
QByteArray pbkdf2(const QString& password, const QByteArray& salt, int iters);
// 16 bytes from the system's secure random source as 32 lower-case hex digits.
QString random_hex16();
// Equal length and bytes, in time that depends on the length only.
bool constant_time_equal(const QByteArray& a, const QByteArray& b);

} // namespace hd::remote
