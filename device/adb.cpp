/*
 * Runs adb as a child process and turns its text replies into small value types. The blocking
 * calls go through run(), which holds the deadline, the cancel checks and the exit test, while
 * adb_spawn gives the caller a live process. A query is built from one or more such calls followed
 * by a parser that sees only text, so the parsers work without a device. A failed call comes back
 * as nullopt, and the queries above it turn that into an empty value, false or rotation 0. Replies
 * are not kept between calls.
 */
#include "device/adb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace hd {
namespace {

// Both tests are needed: a directory normally carries the execute permission too, so
// isExecutable() alone would accept a folder named adb.
bool is_executable_file(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// An empty path asks for a search. The result can still be empty when the search finds nothing,
// which run() and adb_spawn check before they start a process.
QString resolved(const QString& adb) {
    return adb.isEmpty() ? adb_path() : adb;
}

// The words of a reply split at ASCII blanks, as `\s+` does, without building a regular expression
// per line: process lists run to thousands of lines.
QStringList words(const QString& text) {
    QStringList out;
    const auto blank = [](QChar c) {
        const char16_t u = c.unicode();
        // The range from tab to carriage return also covers line feed, vertical tab and form feed,
        // so the "\r" of a CRLF reply never sticks to a word.
        return u == ' ' || (u >= '\t' && u <= '\r');
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && blank(text[i]))
            ++i;
        const qsizetype from = i;
        while (i < n && !blank(text[i]))
            ++i;
        // Blanks at the end leave from equal to n, and this test keeps them from adding an empty
        // word: "a  b " gives "a" and "b".
        if (i > from) out << text.mid(from, i - from);
    }
    return out;
}

// How often a blocking call looks at its cancel token.
constexpr int CANCEL_LOOK_MS = 20;

// Waits for one child process and gives its output only after a normal exit with code 0. The
// time-out applies once to starting and then afresh to running, since the clock begins after the
// start. timed_out is written only when the running child passes its deadline, so the caller must
// set it to false first.
std::optional<QString> run(const QString& program, const QStringList& args, double timeout,
                           const AdbCancel* cancel, bool* timed_out = nullptr) {
    if (program.isEmpty() || (cancel && cancel->cancelled())) return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is returned, so messages on the error channel neither mix with the text
    // to parse nor pile up unread.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(timeout * 1000))) return std::nullopt;
    process.closeWriteChannel();
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = qint64(timeout * 1000);
    bool finished = false;
    while (!finished) {
        const qint64 left = limit - clock.elapsed();
        if (left <= 0 || (cancel && cancel->cancelled())) break;
        // With a token the wait is cut into slices of at most 20 ms so that a cancel is noticed.
        // Without one, a single wait covers all the time left.
        finished = process.waitForFinished(int(cancel ? std::min<qint64>(left, CANCEL_LOOK_MS) : left));
        // waitForFinished also returns false when the process has already ended. Without this
        // check the loop would spin until the deadline and report a finished command as timed out.
        if (!finished && process.state() == QProcess::NotRunning) finished = true;
    }
    if (!finished) {
        // A cancelled call is not a silent adb, so the flag stays untouched even when the deadline
        // passes at the same moment.
        if (timed_out && !(cancel && cancel->cancelled())) *timed_out = true;
        process.kill();
        // Gives the killed child up to a second to end before the QProcess goes out of scope.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    // Whatever a failing command printed is dropped.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// -s is an option of adb itself and has to stand before the subcommand; behind "shell" it would
// become part of the device's command.
QStringList with_serial(const QString& serial, const QStringList& args) {
    return QStringList{QStringLiteral("-s"), serial} + args;
}

// The whole line is one argument, and the device's shell splits it and acts on its ";" and "|".
// Text from outside put into such a line therefore has to pass through device_quote first.
QStringList shell(const QString& line) {
    return {QStringLiteral("shell"), line};
}

} // namespace

QString adb_path() {
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("adb"));
    if (!on_path.isEmpty() && is_executable_file(on_path)) return on_path;
    const QString home = QDir::homePath();
    // The order is the priority: the first executable file wins, so these fixed places come before
    // the folders named by the environment.
    QStringList places = {home + QStringLiteral("/Library/Android/sdk/platform-tools/adb"),
                          home + QStringLiteral("/Android/Sdk/platform-tools/adb"),
                          QStringLiteral("/opt/homebrew/bin/adb"), QStringLiteral("/usr/local/bin/adb")};
    for (const char* var : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
        const QString root = qEnvironmentVariable(var);
        // An unset variable would otherwise add "/platform-tools/adb" at the root of the file
        // system.
        if (!root.isEmpty()) places << root + QStringLiteral("/platform-tools/adb");
    }
    for (const QString& p : places)
        if (is_executable_file(p)) return p;
    return {};
}

QString device_quote(const QString& text) {
    QString out = text;
    // A single-quoted shell string cannot hold a single quote, so the string is closed, an escaped
    // quote is added and a new string opened: it's becomes 'it'\''s'. An empty text becomes '' and
    // still counts as one argument.
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

std::optional<QString> adb_run(const QString& serial, const QStringList& args, const QString& adb,
                               double timeout, const AdbCancel* cancel) {
    if (serial.isEmpty()) return std::nullopt;
    return run(resolved(adb), with_serial(serial, args), timeout, cancel);
}

std::optional<QString> adb_run_plain(const QStringList& args, const QString& adb, double timeout,
                                     const AdbCancel* cancel) {
    return run(resolved(adb), args, timeout, cancel);
}

// Tells three outcomes apart: answered with rows, which may be none; timed_out; or neither flag,
// when adb is missing, cannot start, was cancelled or exits with an error.
DeviceListing list_devices(const QString& adb, double timeout, const AdbCancel* cancel) {
    DeviceListing listing;
    const auto out = run(resolved(adb), {QStringLiteral("devices"), QStringLiteral("-l")}, timeout, cancel,
                         &listing.timed_out);
    if (out) {
        listing.answered = true;
        listing.rows = parse_devices(*out);
    }
    return listing;
}

QProcess* adb_spawn(QObject* parent, const QString& serial, const QStringList& args, const QString& adb,
                    std::function<void(QProcess*)> on_finished) {
    const QString program = resolved(adb);
    if (program.isEmpty() || serial.isEmpty()) return nullptr;
    auto* process = new QProcess(parent);
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both ways a process can end share this step. It deletes later rather than at once because it
    // runs inside a signal of that same process.
    auto done = [process, on_finished] {
        if (on_finished) on_finished(process);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, done);
    // A process that fails to start never emits finished, so it is handled here. Other errors,
    // such as a crash, are followed by finished, and calling done for them as well would run
    // on_finished twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) done();
    });
    // Started only after both connections exist, because a failed start may be reported from
    // inside start(). on_finished can thus run before the caller has the returned pointer.
    process->start(program, with_serial(serial, args), QIODevice::ReadOnly);
    return process;
}

// Reads one device per line: "emulator-5554 device model:Pixel_7" gives that serial, the state
// "device" and the label "Pixel 7". A line with fewer than two words has no state and is skipped.
std::vector<DeviceRow> parse_devices(const QString& text) {
    std::vector<DeviceRow> rows;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("List of devices"))) continue;
        const QStringList tokens = words(line);
        if (tokens.size() < 2) continue;
        // The label starts as the serial, so a device listed without a model still has a name to
        // show.
        DeviceRow row{tokens[0], tokens[0], tokens[1]};
        for (qsizetype i = 2; i < tokens.size(); ++i)
            if (tokens[i].startsWith(QLatin1String("model:"))) {
                row.label = tokens[i].mid(6).replace(QLatin1Char('_'), QLatin1Char(' '));
                break;
            }
        rows.push_back(row);
    }
    return rows;
}

std::optional<DisplaySize> parse_display_size(const QString& wm_size) {
    static const QRegularExpression pair(QStringLiteral("(\\d+)x(\\d+)"));
    std::optional<DisplaySize> taken;
    for (const QString& line : wm_size.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = pair.match(line);
        if (!m.hasMatch()) continue;
        // A zero size, or a number too large to read, is no size: the mirror divides by it.
        const DisplaySize size{m.captured(1).toInt(), m.captured(2).toInt()};
        if (size.width <= 0 || size.height <= 0) continue;
        // An override replaces whatever was taken, while a plain size counts only as the first one
        // found. "Physical size: 1080x2400" followed by "Override size: 720x1600" gives 720x1600.
        if (line.contains(QLatin1String("Override")) || !taken) taken = size;
    }
    return taken;
}

// Looks only at the text from the first mOverrideDisplayInfo to the end of its line, so the
// rotation of another entry further down is not picked up. Returns quarter turns from 0 to 3, with
// 0 also standing for a missing entry or number.
int parse_rotation(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1String("mOverrideDisplayInfo"));
    if (at < 0) return 0;
    const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    // When no line end follows, the search is held to 3000 characters instead of the whole rest of
    // the dump.
    const QString part = end < 0 ? text.mid(at, 3000) : text.mid(at, end - at);
    static const QRegularExpression rotation(QStringLiteral("\\brotation (\\d+)\\b"));
    const QRegularExpressionMatch m = rotation.match(part);
    return m.hasMatch() ? m.captured(1).toInt() % 4 : 0;
}

// Taking the last colon makes an override win where it is printed second: "Physical density: 420"
// followed by "Override density: 480" gives "480".
QString after_last_colon(const QString& text) {
    const qsizetype at = text.lastIndexOf(QLatin1Char(':'));
    return at < 0 ? QString() : text.mid(at + 1).trimmed();
}

QString parse_battery_level(const QString& text) {
    static const QRegularExpression level(QStringLiteral("level:\\s*(\\d+)"));
    const qsizetype at = text.indexOf(QLatin1String("level:"));
    if (at < 0) return {};
    const QRegularExpressionMatch m =
        level.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString parse_charging(const QString& text) {
    static const QRegularExpression status(QStringLiteral("status:\\s*(\\d+)"));
    const qsizetype at = text.indexOf(QLatin1String("status:"));
    if (at < 0) return {};
    const QRegularExpressionMatch m = status.match(text, at, QRegularExpression::NormalMatch,
                                                   QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return {};
    static const char* const NAMES[] = {"unknown", "charging", "discharging", "not charging", "full"};
    const int n = m.captured(1).toInt();
    // The codes count from 1 and the table from 0, so "status: 2" reads NAMES[1], "charging". The
    // range test comes first and also catches 0, which toInt gives for a number too large.
    return n >= 1 && n <= 5 ? QString::fromLatin1(NAMES[n - 1]) : QString();
}

// With several routes the first one that names a source address decides. The four numbers are
// returned as text, without a check of their range.
QString parse_ip(const QString& text) {
    static const QRegularExpression src(QStringLiteral("src\\s+(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    const QRegularExpressionMatch m = src.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Lines are tried in text order and the markers within each line, so an earlier line wins over an
// earlier marker. A marked line without a component, such as "mCurrentFocus=null", is passed over
// and the search goes on.
QString parse_foreground(const QString& text, const QStringList& markers) {
    static const QRegularExpression token(QStringLiteral("\\s([A-Za-z0-9_.]+)/"));
    for (const QString& line : text.split(QLatin1Char('\n')))
        for (const QString& marker : markers) {
            const qsizetype at = line.indexOf(marker);
            if (at < 0) continue;
            // Starts behind the marker and takes the word between a blank and a slash: in
            // "mResumedActivity: ActivityRecord{1a u0 com.foo/.Main t5}" that is "com.foo".
            const QRegularExpressionMatch m = token.match(line, at + marker.size());
            if (m.hasMatch()) return m.captured(1);
        }
    return {};
}

QSet<int> parse_pidof(const QString& text) {
    QSet<int> ids;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const QString& t : words(text))
        if (digits.match(t).hasMatch()) {
            // A number too large for a process id reads as 0, which is no process.
            bool ok = false;
            const int id = t.toInt(&ok);
            if (ok && id > 0) ids.insert(id);
        }
    return ids;
}

QSet<int> parse_ps(const QString& text, const QString& package) {
    // Only the process-name column counts, so "com.foo" does not take the ids of "com.foo.bar".
    QSet<int> ids;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // An empty package is contained in any line and has to be refused. The plain search also
        // spares splitting the many lines that cannot match.
        if (package.isEmpty() || !line.contains(package)) continue;
        const QStringList cols = words(line);
        // The process id is the second column. The heading line fails here because its second word
        // is not a number.
        if (cols.size() < 2 || !digits.match(cols[1]).hasMatch()) continue;
        const QString name = cols.last();
        bool ok = false;
        const int id = cols[1].toInt(&ok);
        // For the package "com.foo", a line ending in "com.foo:remote" counts and one ending in
        // "com.foo.bar" does not, because the longer name has to go on with a colon.
        if (ok && id > 0 && (name == package || name.startsWith(package + QLatin1Char(':')))) ids.insert(id);
    }
    return ids;
}

std::optional<QString> parse_clipper_reply(const QString& reply) {
    const qsizetype at = reply.indexOf(QLatin1String("data=\""));
    if (at >= 0) {
        // The opening quote is the sixth character of the text searched for, hence the 5. The
        // closing one is sought from the end so that quotes inside the clipboard text survive:
        // data="a "b" c" gives a "b" c.
        const qsizetype open = at + 5;
        const qsizetype close = reply.lastIndexOf(QLatin1Char('"'));
        if (close > open) return reply.mid(open + 1, close - open - 1);
    }
    // Reached without a quoted text. A successful result then means an empty clipboard, an empty
    // string that callers must keep apart from nullopt.
    if (reply.contains(QLatin1String("result=-1"))) return QString();
    return std::nullopt;
}

std::optional<DisplaySize> display_size(const QString& serial, const QString& adb, const AdbCancel* cancel) {
    const auto out = adb_run(serial, {QStringLiteral("shell"), QStringLiteral("wm"), QStringLiteral("size")},
                             adb, 10, cancel);
    if (!out) return std::nullopt;
    return parse_display_size(*out);
}

// A failed call gives 0, the same as an unrotated screen, so the result cannot show that the
// device was silent.
int device_rotation(const QString& serial, const QString& adb, const AdbCancel* cancel) {
    const auto out =
        adb_run(serial, {QStringLiteral("shell"), QStringLiteral("dumpsys"), QStringLiteral("display")}, adb,
                10, cancel);
    return out ? parse_rotation(*out) : 0;
}

DeviceInfo device_info(const QString& serial, const QString& adb, const AdbCancel* cancel) {
    DeviceInfo info;
    if (serial.isEmpty()) return info;
    // One adb call for every fact, each answer followed by a marker line: on a loaded machine
    // or a slow device each call costs a connection, so eight of them took tens of seconds.
    static const char* const ASKS[] = {"getprop ro.product.model",
                                       "getprop ro.product.brand",
                                       "getprop ro.build.version.release",
                                       "getprop ro.build.version.sdk",
                                       "wm size",
                                       "wm density",
                                       "dumpsys battery",
                                       "ip route"};
    // The answers are cut apart at this text, so it must be something no answer contains; one
    // extra occurrence would shift all later facts by one place.
    const QString mark = QStringLiteral("@@harrowdeck-fact@@");
    QString script;
    // The semicolons let the script go on after a command that fails. Its marker is still printed,
    // so its answer is empty and the following ones keep their places.
    for (const char* ask : ASKS)
        script +=
            QString::fromLatin1(ask) + QStringLiteral(" 2>/dev/null; echo ") + mark + QStringLiteral("; ");
    script += QStringLiteral("true");
    const auto out = adb_run(serial, shell(script), resolved(adb), FACTS_TIMEOUT_S, cancel);
    if (!out) return info;
    info.answered = true;
    QStringList answers = out->split(mark);
    for (QString& answer : answers)
        answer = answer.trimmed();
    // A reply cut short has fewer pieces than there are questions; the padding keeps the fixed
    // indexes below within range.
    while (answers.size() < qsizetype(std::size(ASKS)))
        answers << QString();
    // The indexes follow the order of ASKS, so a question added or moved there has to be matched
    // here. Answer 6, the battery dump, gives two facts.
    info.model = answers[0];
    info.brand = answers[1];
    info.android = answers[2];
    info.sdk = answers[3];
    info.size = after_last_colon(answers[4]);
    info.density = after_last_colon(answers[5]);
    info.battery = parse_battery_level(answers[6]);
    info.charging = parse_charging(answers[6]);
    info.ip = parse_ip(answers[7]);
    return info;
}

// Asks for the resumed activity first and falls back to the focused window when that call fails or
// names no package. The program is resolved up front so that a path once found serves both calls.
QString foreground_package(const QString& serial, const QString& adb) {
    if (serial.isEmpty()) return {};
    const QString program = resolved(adb);
    if (const auto out = adb_run(serial, shell(QStringLiteral("dumpsys activity activities")), program)) {
        const QString found = parse_foreground(
            *out, {QStringLiteral("mResumedActivity"), QStringLiteral("topResumedActivity")});
        if (!found.isEmpty()) return found;
    }
    if (const auto out = adb_run(serial, shell(QStringLiteral("dumpsys window")), program))
        return parse_foreground(*out, {QStringLiteral("mCurrentFocus=")});
    return {};
}

QSet<int> pids_for_package(const QString& serial, const QString& package, const QString& adb) {
    if (serial.isEmpty() || package.isEmpty()) return {};
    const QString program = resolved(adb);
    // A pidof that fails, is missing or finds nothing is not taken as a final answer; the process
    // list below is searched as well.
    if (const auto out = adb_run(serial, shell(QStringLiteral("pidof ") + device_quote(package)), program)) {
        const QSet<int> ids = parse_pidof(*out);
        if (!ids.isEmpty()) return ids;
    }
    auto listing = adb_run(serial, shell(QStringLiteral("ps -A")), program);
    // Not every ps accepts -A, so a failed or blank reply leads to a second try without it.
    if (!listing || listing->trimmed().isEmpty())
        listing = adb_run(serial, shell(QStringLiteral("ps")), program);
    return listing ? parse_ps(*listing, package) : QSet<int>();
}

QString clipper_apk_path() {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString installed = dir + QStringLiteral("/../share/harrowdeck/assets/clipper.apk");
    // The installed copy wins when it exists, and cleanPath removes the ".." from its path. The
    // fallback is returned without a check, so a caller cannot take the path as proof that the
    // file is there.
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    return dir + QStringLiteral("/assets/clipper.apk");
}

// Success of the command is not enough, since a listing without a match is no error; the reply has
// to name the package.
bool clipper_installed(const QString& serial, const QString& adb) {
    const auto out = adb_run(serial, shell(QStringLiteral("pm list packages ca.zgrs.clipper")), adb, 10);
    return out && !out->isEmpty() && out->contains(QLatin1String(CLIPPER_PKG));
}

std::optional<QString> clipboard_get(const QString& serial, const QString& adb) {
    if (serial.isEmpty()) return std::nullopt;
    const QString program = resolved(adb);
    // Android keeps the clipboard from apps that are not in front, so the helper's activity is
    // started before it is asked. This puts the helper over whatever the device was showing.
    if (!adb_run(serial, shell(QStringLiteral("am start -n ") + QLatin1String(CLIPPER_ACTIVITY)), program,
                 10))
        return std::nullopt;
    const auto reply = adb_run(
        serial,
        shell(QStringLiteral("am broadcast -n %1 -a clipper.get").arg(QLatin1String(CLIPPER_RECEIVER))),
        program, 10);
    if (!reply) return std::nullopt;
    return parse_clipper_reply(*reply);
}

bool clipboard_set(const QString& serial, const QString& text, const QString& adb) {
    // The quoting keeps a text with blanks, quotes or line breaks together as one argument. It is
    // joined on after arg() has run, so a "%1" inside the text is left alone.
    const auto reply = adb_run(serial,
                               shell(QStringLiteral("am broadcast -n %1 -a clipper.set -e text ")
                                         .arg(QLatin1String(CLIPPER_RECEIVER)) +
                                     device_quote(text)),
                               adb, 10);
    // Android's code for a successful result is -1, so this is the sign that the receiver took the
    // text.
    return reply && reply->contains(QLatin1String("result=-1"));
}

// The comparison ignores case: "Google" and "Pixel 7" give "Google Pixel 7", while "samsung" and
// "Samsung A5" give just "Samsung A5".
QString model_text(const DeviceInfo& info) {
    if (!info.brand.isEmpty() && !info.model.startsWith(info.brand, Qt::CaseInsensitive))
        return info.brand + QLatin1Char(' ') + info.model;
    return info.model;
}

} // namespace hd
