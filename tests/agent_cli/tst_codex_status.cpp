// Codex usage, limits and account: rollout summaries, the three-day window, project matching
// through links, rate limits, the login token's claims, bad input, and the real `codex`.
#include "agent_cli/codex_status_readers.h"
#include "base/config.h"
#include "tests/support/mock_model_server.h"
#include "tests/support/test_main.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <utime.h>

using namespace hd;
using namespace hd::codex;

namespace {

// Dates use the local clock and count backwards across month ends: 40 days before 2026-03-01 gives
// "/2026/01/20" under sessions_root(). The folder tells when a thread began, not when it was last
// written to.
QString day_dir(int days_back) {
    const QDate d = QDate::currentDate().addDays(-days_back);
    return sessions_root() + d.toString(QStringLiteral("/yyyy/MM/dd"));
}

// Returns the path so that a test can append to the file or look it up in the cache. An mtime of 0
// keeps the time of writing; any other value, in seconds, fixes which rollout counts as newest
// without waiting between writes.
QString write_rollout(int days_back, const QString& name, const QByteArray& text, qint64 mtime = 0) {
    const QString path = day_dir(days_back) + QStringLiteral("/rollout-") + name + QStringLiteral(".jsonl");
    test::write_text(path, text);
    if (mtime) {
        // The time is set after the text is written, since the write itself would move it to now.
        struct utimbuf t {};
        t.actime = t.modtime = time_t(mtime);
        ::utime(path.toLocal8Bit().constData(), &t);
    }
    return path;
}

// The line that ties a rollout to a project: read_usage() finds a file through this "cwd". The
// path goes into the JSON unescaped, so it must hold no quotes or backslashes. The closing newline
// matters, as the next event is appended straight after it.
QByteArray meta(const QString& cwd) {
    return QStringLiteral(
               R"({"timestamp":"2026-12-15T08:31:26Z","type":"session_meta","payload":{"id":"x","cwd":"%1"}})"
               "\n")
        .arg(cwd)
        .toUtf8();
}
// Supplies the model name. Its "/x" is no project that these tests ask for, so a rollout they find
// was matched through its session_meta line.
QByteArray turn_context(const char* model) {
    return QByteArray(R"({"type":"turn_context","payload":{"cwd":"/x","model":")") + model + "\"}}\n";
}
// The input figures belong to the last turn, while the output figure is the session's running
// total. Expected output is therefore the latest value and not a sum. The fixed 7 cache-write
// tokens show up in no expected figure: fresh is input less cached input.
QByteArray token_count(long long in, long long cached, long long out, long long window = 0,
                       const char* rate_limits = nullptr) {
    QByteArray info =
        QStringLiteral(
            R"({"last_token_usage":{"input_tokens":%1,"cached_input_tokens":%2,"cache_write_input_tokens":7},"total_token_usage":{"output_tokens":%3})")
            .arg(in)
            .arg(cached)
            .arg(out)
            .toUtf8();
    // With window 0 the key is left out altogether, so the reader has to keep the window it
    // already has.
    if (window) info += ",\"model_context_window\":" + QByteArray::number(window);
    info += "}";
    // The limits sit beside "info" inside the payload, not within it. The final "}}" closes the
    // payload and then the event.
    QByteArray line = R"({"type":"event_msg","payload":{"type":"token_count","info":)" + info;
    if (rate_limits) line += QByteArray(",\"rate_limits\":") + rate_limits;
    return line + "}}\n";
}

// A JWT is three parts joined by dots, and the claims are the middle one, in base64url without
// padding. The outer parts are the same for each token built here, so such cases differ only in
// their claims.
QByteArray id_token(const QByteArray& claims) {
    return "eyJhbGciOiJSUzI1NiJ9." +
           claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + ".c2ln";
}

// The fixed default time keeps the file's age independent of the clock. A test that wants the
// login to look changed passes a later time along with the new token.
void write_login(const QByteArray& token, qint64 mtime = 2000000000) {
    test::write_text(login_file(), R"({"auth_mode":"chatgpt","tokens":{"id_token":")" + token +
                                       R"(","access_token":"secret"}})");
    struct utimbuf t {};
    t.actime = t.modtime = time_t(mtime);
    ::utime(login_file().toLocal8Bit().constData(), &t);
}

} // namespace

// The tests share no rollouts: each writes its own files under codex_home() and starts with its
// own UsageCache. As the Q_OBJECT class is defined in a .cpp file, the .moc include at the end is
// needed for it to link.
class TestCodexStatus : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test function and again before each data row, so a rollout
    // left by one case cannot become the newest match in the next.
    void init() {
        QDir(codex_home()).removeRecursively();
        project_ = config().home + QStringLiteral("/proj");
        QDir().mkpath(project_);
    }
    void fmt_window_table_data();
    void fmt_window_table();
    void percent_and_remaining_data();
    void percent_and_remaining();
    void rollout_summary_data();
    void rollout_summary();
    void newest_matching_rollout_in_any_day_folder();
    void index_lists_only_folders_that_changed();
    void project_through_a_link_matches();
    void growing_rollout_is_read_incrementally();
    void rate_limits();
    void login_token_data();
    void login_token();
    void bad_files_count_as_empty_data();
    void bad_files_count_as_empty();
    void recorded_rollout();
    void real_codex_rollout_gives_figures_and_window();

  private:
    // The working directory that rollouts record and that the readers are asked about. It exists
    // on disk, which the link test needs in order to resolve one path to the other.
    QString project_;
};

// The largest unit that divides the minutes evenly is used. 1440 is one whole day, but 1500 is not
// a whole number of days and becomes 1500 / 60 = 25 hours; 90 is not a whole number of hours and
// stays in minutes. Zero and negative values give a dash.
void TestCodexStatus::fmt_window_table_data() {
    QTest::addColumn<qlonglong>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0LL << "\u2014";
    QTest::newRow("negative") << -5LL << "\u2014";
    QTest::newRow("45") << 45LL << "45m";
    QTest::newRow("90") << 90LL << "90m";
    QTest::newRow("300") << 300LL << "5h";
    QTest::newRow("1440") << 1440LL << "1d";
    QTest::newRow("2880") << 2880LL << "2d";
    QTest::newRow("10080") << 10080LL << "7d";
    QTest::newRow("1500") << 1500LL << "25h";
}

void TestCodexStatus::fmt_window_table() {
    QFETCH(qlonglong, minutes);
    QFETCH(QString, text);
    QCOMPARE(fmt_window(minutes), text);
}

// Exact halves round to the even number: 1000 of 200000 is 0.5 percent and gives 0, while 3000 is
// 1.5 percent and gives 2. A context larger than its window is capped at 100 percent with 0
// remaining, never a negative rest.
void TestCodexStatus::percent_and_remaining_data() {
    QTest::addColumn<qlonglong>("context");
    QTest::addColumn<qlonglong>("window");
    QTest::addColumn<int>("percent");
    QTest::addColumn<qlonglong>("remaining");
    QTest::newRow("none") << 0LL << 200000LL << 0 << 200000LL;
    QTest::newRow("half a percent to even") << 1000LL << 200000LL << 0 << 199000LL;
    QTest::newRow("1.5 to even") << 3000LL << 200000LL << 2 << 197000LL;
    QTest::newRow("reported window") << 25840LL << 258400LL << 10 << 232560LL;
    QTest::newRow("over") << 300000LL << 258400LL << 100 << 0LL;
}

void TestCodexStatus::percent_and_remaining() {
    QFETCH(qlonglong, context);
    QFETCH(qlonglong, window);
    // No file is involved: both results come from the context and window fields alone.
    codex::Usage u;
    u.context = context;
    u.window = window;
    QTEST(u.percent(), "percent");
    QTEST(u.remaining(), "remaining");
}

// Qt Test calls this before init(), when project_ may still be empty, so the rows carry the word
// PROJECT and the test puts the real path in later.
void TestCodexStatus::rollout_summary_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qlonglong>("context");
    QTest::addColumn<qlonglong>("fresh");
    QTest::addColumn<qlonglong>("output");
    QTest::addColumn<qlonglong>("turns");
    QTest::addColumn<qlonglong>("peak");
    QTest::addColumn<qlonglong>("window");
    QTest::addColumn<QString>("model");
    const QByteArray m = meta(QStringLiteral("PROJECT"));
    // Context is the last turn's 3000, fresh is 3000 - 1000 = 2000, and output is the latest total
    // 70 rather than 30 + 70. The peak keeps 5000 from the first turn, and the window survives a
    // second event that doesn't report one.
    QTest::newRow("two turns") << (m + turn_context("gpt-5.4") + token_count(5000, 4000, 30, 258400) +
                                   token_count(3000, 1000, 70))
                               << true << 3000LL << 2000LL << 70LL << 2LL << 5000LL << 258400LL << "gpt-5.4";
    QTest::newRow("no window reported stays 200000")
        << (m + token_count(10, 0, 1)) << true << 10LL << 10LL << 1LL << 1LL << 10LL << 200000LL << "";
    // The second event has no usage, so it neither adds a turn nor clears the 10 tokens read
    // before it.
    QTest::newRow("info null counts for limits only")
        << (m + token_count(10, 0, 1) +
            R"({"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{}}})"
            "\n")
        << true << 10LL << 10LL << 1LL << 1LL << 10LL << 200000LL << "";
    // 10 - 50 would be negative; fresh stops at 0 while context still shows the full input.
    QTest::newRow("cached above input: fresh 0")
        << (m + token_count(10, 50, 1)) << true << 10LL << 0LL << 1LL << 1LL << 10LL << 200000LL << "";
    QTest::newRow("empty model keeps the last")
        << (m + turn_context("gpt-5.4") + turn_context("") + token_count(1, 0, 1)) << true << 1LL << 1LL
        << 1LL << 1LL << 1LL << 200000LL << "gpt-5.4";
    // Without a session_meta line the file belongs to no project. The zeros after the false are
    // fillers, as the test stops once it has checked "found".
    QTest::newRow("no working directory") << (turn_context("gpt-5.4") + token_count(1, 0, 1)) << false << 0LL
                                          << 0LL << 0LL << 0LL << 0LL << 0LL << "";
    // Spaces after colons and commas are valid JSON, so the reader must not depend on the compact
    // form that the helpers write. The missing cached figure counts as 0, which leaves fresh at 9.
    QTest::newRow("spaced JSON") << QByteArray(R"({"type": "session_meta", "payload": {"cwd": "PROJECT"}}
{"type": "event_msg", "payload": {"type": "token_count", "info": {"last_token_usage": {"input_tokens": 9}, "total_token_usage": {"output_tokens": 2}}}})"
                                               "\n")
                                 << true << 9LL << 9LL << 2LL << 1LL << 9LL << 200000LL << "";
}

void TestCodexStatus::rollout_summary() {
    QFETCH(QByteArray, text);
    QFETCH(bool, found);
    // This has to come before the write: the reader compares the recorded path with project_.
    text.replace("PROJECT", project_.toUtf8());
    write_rollout(0, QStringLiteral("2026-12-15T08-31-26-a"), text);
    UsageCache cache;
    const auto u = read_usage(project_, cache);
    QCOMPARE(u.has_value(), found);
    // The optional is empty here, so reading figures through it would be undefined.
    if (!found) return;
    QTEST(u->context, "context");
    QTEST(u->fresh, "fresh");
    QTEST(u->output, "output");
    QTEST(u->turns, "turns");
    QTEST(u->peak, "peak");
    QTEST(u->window, "window");
    QTEST(u->model, "model");
}

// The file's modification time decides which rollout is newest, whatever day folder it lies in.
// One cache serves all the reads, starting with a read before there are any files, so it must
// notice each later addition.
void TestCodexStatus::newest_matching_rollout_in_any_day_folder() {
    UsageCache cache;
    QVERIFY(!read_usage(project_, cache));
    write_rollout(0, QStringLiteral("a"), meta(project_) + token_count(100, 0, 1), 2000000000);
    write_rollout(0, QStringLiteral("b"), meta(project_) + token_count(200, 0, 1), 2000000100);
    // The newest file so far, but for another directory: the reader has to pass over it and settle
    // on "b" with 200.
    write_rollout(0, QStringLiteral("c"), meta(QStringLiteral("/elsewhere")) + token_count(300, 0, 1),
                  2000000200);
    write_rollout(2, QStringLiteral("d"), meta(project_) + token_count(400, 0, 1), 1900000000);
    QCOMPARE(read_usage(project_, cache)->context, 200LL);
    // A thread begun weeks ago and resumed today writes to its old day folder: it is the newest.
    write_rollout(40, QStringLiteral("e"), meta(project_) + token_count(500, 0, 1), 2100000000);
    QCOMPARE(read_usage(project_, cache)->context, 500LL);
    // The index covers each day folder and doesn't filter by project, so it counts "c" and the
    // 40-day-old "e" too.
    QCOMPARE(cache.index.files(sessions_root()).size(), 5);
    // The recent list goes by day folder: "e" is left out although its modification time is the
    // latest, and "d" from two days ago is still in.
    QCOMPARE(recent_rollouts().size(), 4);
}

// A folder's own modification time changes when an entry is added to it or removed from it. That
// lets the index keep what it knows of a folder and list it again only when its time has moved.
void TestCodexStatus::index_lists_only_folders_that_changed() {
    // The day 35 back lies in another month than today, and the day 400 back in another year, so
    // the tree has several branches whatever the date of the run.
    for (int back : {0, 1, 35, 400})
        write_rollout(back, QStringLiteral("r%1").arg(back), meta(project_) + token_count(back + 1, 0, 1));
    // Folders last changed long ago (as most of a real history is).
    auto age_folders = [] {
        // The list grows while it is walked, which is why the loop uses an index and asks for the
        // size each time; a range-based loop would be left with invalid iterators.
        QStringList dirs{sessions_root()};
        for (int i = 0; i < dirs.size(); ++i)
            for (const QString& sub : QDir(dirs[i]).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                dirs << dirs[i] + QLatin1Char('/') + sub;
        // With one old time on all the folders, a later write into any of them stands out as a
        // change. Setting a folder's time does not alter its parent's.
        for (const QString& d : dirs) {
            struct utimbuf t {};
            t.actime = t.modtime = time_t(1700000000);
            ::utime(d.toLocal8Bit().constData(), &t);
        }
    };
    age_folders();
    RolloutIndex index;
    QCOMPARE(index.files(sessions_root()).size(), 4);
    const int first = index.listed_last();
    // Only a lower bound, since the number of year and month folders that the four dates span
    // depends on today.
    QVERIFY(first >= 1 + 1 + 2 + 4); // the root, the years, the months and the days
    // Nothing changed: no folder is listed again.
    QCOMPARE(index.files(sessions_root()).size(), 4);
    // The four files of this second call came from the index's memory. Folder times may be looked
    // at, but no folder's entries were read.
    QCOMPARE(index.listed_last(), 0);
    // A new thread in an old day folder: that folder alone is listed again.
    write_rollout(35, QStringLiteral("late"), meta(project_) + token_count(7, 0, 1), 2100000000);
    const QStringList files = index.files(sessions_root());
    QCOMPARE(files.size(), 5);
    // The list is ordered by file time, newest first: the late rollout leads although today's
    // folder has a later date.
    QVERIFY(files.first().endsWith(QLatin1String("rollout-late.jsonl")));
    QCOMPARE(index.listed_last(), 1);
    // A removed folder drops out.
    QVERIFY(QDir(day_dir(400)).removeRecursively());
    // The count falls from five to four because that folder held one rollout. Its removal changed
    // the month folder above it, which is how the index can notice.
    QCOMPARE(index.files(sessions_root()).size(), 4);
}

// The project asked for and the recorded directory may each be a link, so plain text comparison
// would miss both cases below.
void TestCodexStatus::project_through_a_link_matches() {
    const QString link = config().home + QStringLiteral("/link-to-proj");
    QVERIFY(QFile::link(project_, link));
    write_rollout(1, QStringLiteral("a"), meta(project_) + token_count(123, 0, 1));
    UsageCache cache;
    QCOMPARE(read_usage(link, cache)->context, 123LL);
    // And the other way round: a rollout that recorded the link.
    QDir(codex_home()).removeRecursively();
    // The first rollout is deleted by now, yet the same cache is used again: what it remembers of
    // the missing file must not be returned.
    write_rollout(0, QStringLiteral("b"), meta(link) + token_count(456, 0, 1));
    QCOMPARE(read_usage(project_, cache)->context, 456LL);
}

// The cache keeps a byte offset for each rollout, so a later read can go on from there and add to
// the earlier figures.
void TestCodexStatus::growing_rollout_is_read_incrementally() {
    const QString path = write_rollout(0, QStringLiteral("g"), meta(project_) + token_count(100, 0, 1));
    UsageCache cache;
    QCOMPARE(read_usage(project_, cache)->turns, 1LL);
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(token_count(300, 100, 9, 258400));
    // Dropping the newline leaves a line that is complete JSON but might still be in the middle of
    // being written.
    f.write(token_count(50, 0, 12).chopped(1));
    f.close();
    auto u = read_usage(project_, cache);
    // The unfinished line is counted already: inputs of 100, 300 and 50 give three turns, a peak
    // of 300 and a context of 50.
    QCOMPARE(u->turns, 3LL);
    QCOMPARE(u->peak, 300LL);
    QCOMPARE(u->context, 50LL);
    QCOMPARE(u->window, 258400LL);
    UsageCache fresh;
    // Reading in steps must come to the same result as one read from the start.
    QCOMPARE(*read_usage(project_, fresh), *u);
    // The offset stays before the unterminated line although its figures were used. Moving past it
    // would lose whatever is still to be appended to that line.
    QVERIFY(cache.rollouts.at(path.toStdString()).offset < QFileInfo(path).size());
}

// Limits belong to the account, so the search ignores projects. It goes from the newest rollout to
// older ones until one holds usable limits.
void TestCodexStatus::rate_limits() {
    UsageCache cache;
    QVERIFY(!read_usage_limits(cache));
    const char* both =
        R"({"primary":{"used_percent":12.9,"window_minutes":300,"resets_at":1797400000.7},"secondary":{"used_percent":40,"window_minutes":10080}})";
    const QString older =
        write_rollout(1, QStringLiteral("old"), meta(project_) + token_count(1, 0, 1, 0, both), 2000000000);
    // This file is newer, but both its limits are null, so it must not hide the figures in the
    // older one.
    write_rollout(
        0, QStringLiteral("new"),
        meta(project_) + token_count(1, 0, 1) +
            R"({"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":null,"secondary":null}}})"
            "\n",
        2000000500);
    auto l = read_usage_limits(cache);
    QVERIFY(l);
    QCOMPARE(l->fetched_at_ms, 2000000000000LL); // the older file's time
    // Fractions are cut off, not rounded: 12.9 gives 12, and the reset time below loses its .7
    // seconds.
    QCOMPARE(l->primary->percent, 12);
    QCOMPARE(l->primary->window_minutes, 300);
    QCOMPARE(l->primary->resets_at,
             std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(1797400000, QTimeZone::utc())));
    QCOMPARE(l->secondary->percent, 40);
    QVERIFY(!l->secondary->resets_at);
    // Primary only, "info" null: counts for limits.
    write_rollout(
        0, QStringLiteral("newest"),
        QByteArray(
            R"({"type":"event_msg","payload":{"type":"token_count","info":null,"rate_limits":{"primary":{"used_percent":3}}}})"
            "\n"),
        2000000900);
    // This file has no session_meta line and still wins. Its missing secondary limit is not filled
    // in from the older file, and a missing window length reads as 0.
    l = read_usage_limits(cache);
    QCOMPARE(l->primary->percent, 3);
    QVERIFY(!l->secondary);
    QCOMPARE(l->primary->window_minutes, 0);
    Q_UNUSED(older);
}

// The email decides whether there is an account at all: a row with an empty email expects none.
// Name and plan are optional and come out empty when absent; a plan is shown with a capital, so
// "plus" becomes "Plus".
void TestCodexStatus::login_token_data() {
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plan");
    QTest::newRow("full")
        << id_token(
               R"({"email":"a@b.c","name":"Ann","https://api.openai.com/auth":{"chatgpt_plan_type":"plus"}})")
        << "a@b.c"
        << "Ann"
        << "Plus";
    QTest::newRow("no plan") << id_token(R"({"email":"a@b.c"})") << "a@b.c"
                             << ""
                             << "";
    QTest::newRow("two parts") << QByteArray("eyJ.eyJ") << ""
                               << ""
                               << "";
    // The claims are well formed here, but a name alone does not make an account.
    QTest::newRow("no email") << id_token(R"({"name":"Ann"})") << ""
                              << ""
                              << "";
    QTest::newRow("claims not JSON") << id_token("not json") << ""
                                     << ""
                                     << "";
    QTest::newRow("bad base64") << QByteArray("a.!!!*.c") << ""
                                << ""
                                << "";
}

void TestCodexStatus::login_token() {
    QFETCH(QByteArray, token);
    QFETCH(QString, email);
    write_login(token);
    UsageCache cache;
    const auto a = read_account(cache);
    QCOMPARE(a.has_value(), !email.isEmpty());
    if (!a) return;
    QCOMPARE(a->email, email);
    QTEST(a->name, "name");
    QTEST(a->plan, "plan");
    // Unchanged: from the cache; changed: read again.
    cache.login->account.email = QStringLiteral("cached@x");
    QCOMPARE(read_account(cache)->email, QStringLiteral("cached@x"));
    // New content and a later file time together must make the reader drop the altered copy.
    write_login(id_token(R"({"email":"new@b.c"})"), 2000000300);
    QCOMPARE(read_account(cache)->email, QStringLiteral("new@b.c"));
}

void TestCodexStatus::bad_files_count_as_empty_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    // Forty bytes end inside the "type" key, well before the directory, so the line is neither
    // valid JSON nor of use for matching.
    QTest::newRow("truncated") << meta(QStringLiteral("PROJECT")).left(40);
    // As 131 is odd, each run of 256 bytes holds every byte value once, newlines, quotes and zeros
    // included: index 1 gives 131, index 2 gives 262 & 255 = 6.
    QByteArray binary(8192, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) & 0xff);
    QTest::newRow("binary") << binary;
    // The 20 MiB line is valid JSON and mentions token_count, but at the top level and not in an
    // event's payload, so it must add no figures.
    QTest::newRow("huge line") << (meta(QStringLiteral("PROJECT")) + "{\"type\":\"token_count\",\"x\":\"" +
                                   QByteArray(20 * 1024 * 1024, 'z') + "\"}\n");
    // Each line parses as JSON but has a string, list or number where another type belongs.
    // Numbers in quotes are not converted: "5" must not become a context of 5, nor "9" a limit.
    QTest::newRow("wrong types") << (meta(QStringLiteral("PROJECT")) +
                                     R"({"type":"event_msg","payload":"token_count"}
{"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":[1],"total_token_usage":"x"},"rate_limits":[1]}}
{"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":"5"}},"rate_limits":{"primary":{"used_percent":"9"}}}}
{"type":"session_meta","payload":{"cwd":7}}
)");
}

void TestCodexStatus::bad_files_count_as_empty() {
    QFETCH(QByteArray, text);
    text.replace("PROJECT", project_.toUtf8());
    write_rollout(0, QStringLiteral("bad"), text);
    // The same bytes also serve as the login file, so one row tests all three readers.
    test::write_text(login_file(), text);
    UsageCache cache;
    const auto u = read_usage(project_, cache);
    // Both outcomes are allowed. In rows with an intact first line the project matches and may
    // give a usage with no tokens; in the others nothing is found.
    if (u) QCOMPARE(u->context, 0LL);
    QVERIFY(!read_usage_limits(cache));
    QVERIFY(!read_account(cache));
}

// The recorded file is copied into today's folder with a fixed time, so neither its age nor its
// original date affects the search.
void TestCodexStatus::recorded_rollout() {
    QFile f(hd::test::fixtures_dir() +
            QStringLiteral("/codex/rollout-2026-12-15T08-31-51-01a278d4-5732-7aa0-838d-ef5a4fcb175b.jsonl"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    write_rollout(0, QStringLiteral("2026-12-15T08-31-51-01a278d4-5732-7aa0-838d-ef5a4fcb175b"), f.readAll(),
                  2000000000);
    UsageCache cache;
    // This is the directory written in the recording, not project_, and the test does not create
    // it. Matching therefore has to work for a path that need not exist.
    const auto u = read_usage(QStringLiteral("/tmp/hdx/cproj"), cache);
    QVERIFY(u);
    QCOMPARE(u->context, 1500LL);
    // Cached and fresh input add up to the context: 1000 + 500 = 1500.
    QCOMPARE(u->cache_read, 1000LL);
    QCOMPARE(u->fresh, 500LL);
    QCOMPARE(u->output, 30LL);
    QCOMPARE(u->turns, 1LL);
    QCOMPARE(u->window, 258400LL);
    QCOMPARE(u->model, QStringLiteral("gpt-5.4"));
    const auto l = read_usage_limits(cache);
    QVERIFY(l);
    QCOMPARE(l->primary, std::optional<codex::Limit>(codex::Limit{
                             12, QDateTime::fromSecsSinceEpoch(1797400000, QTimeZone::utc()), 300}));
    QCOMPARE(l->secondary, std::optional<codex::Limit>(codex::Limit{
                               40, QDateTime::fromSecsSinceEpoch(1797900000, QTimeZone::utc()), 10080}));
    QCOMPARE(l->fetched_at_ms, 2000000000000LL);
}

// Runs the CLI twice against a scripted model server, so the format under test is what the program
// itself writes. The second run resumes the first session, which shows how figures carry over
// between turns.
void TestCodexStatus::real_codex_rollout_gives_figures_and_window() {
    // One answer for each run. Only the second carries the limit headers, so the test can check
    // for no limits first and for limits afterwards.
    const Json script = {
        {"answers",
         Json::array({
             {{"text", "first"},
              {"usage", {{"input_tokens", 1500}, {"cache_read_input_tokens", 1000}, {"output_tokens", 30}}}},
             {{"text", "second"},
              {"usage", {{"input_tokens", 2600}, {"cache_read_input_tokens", 1400}, {"output_tokens", 45}}},
              {"headers",
               {{"x-codex-primary-used-percent", "12.9"},
                {"x-codex-primary-window-minutes", "300"},
                {"x-codex-primary-reset-at", "1797400000"},
                {"x-codex-secondary-used-percent", "40"},
                {"x-codex-secondary-window-minutes", "10080"},
                {"x-codex-secondary-reset-at", "1797900000"}}}},
         })}};
    test::MockModelServer server(script);
    QVERIFY2(server.ok(), qPrintable(server.error()));
    test::CodexHome home(server);
    QVERIFY(home.ok());
    // The readers run in this process, so it needs the same home as the child; the child's own
    // environment is built separately below.
    qputenv("CODEX_HOME", home.path().toLocal8Bit());
    const QProcessEnvironment env = test::environment_with(test::codex_vars(home));
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(project_);
        p.start(test::codex_program(), args);
        // Ends the child's standard input, so that the CLI cannot sit waiting for more of the
        // prompt.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().right(2000).constData());
    };
    run({QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"), QStringLiteral("hello")});
    UsageCache cache;
    auto u = read_usage(project_, cache);
    QVERIFY(u);
    QCOMPARE(u->context, 1500LL);
    QCOMPARE(u->cache_read, 1000LL);
    QCOMPARE(u->fresh, 500LL);
    QCOMPARE(u->output, 30LL);
    QVERIFY(!read_usage_limits(cache)); // an API key reports no limits without the headers

    // "resume --last" continues the thread of the first run, and the same cache has to pick up
    // what was added.
    run({QStringLiteral("exec"), QStringLiteral("--skip-git-repo-check"), QStringLiteral("resume"),
         QStringLiteral("--last"), QStringLiteral("again")});
    u = read_usage(project_, cache);
    QVERIFY(u);
    QCOMPARE(u->context, 2600LL);
    // Output adds up over the session to 75, whereas the context above is the last request's 2600
    // alone.
    QCOMPARE(u->output, 45LL + 30LL);
    QVERIFY(u->window > 0);
    QVERIFY(u->window != DEFAULT_CONTEXT_WINDOW); // the CLI reports its model's window
    QCOMPARE(u->model, QStringLiteral("gpt-5.4"));
    const auto l = read_usage_limits(cache);
    QVERIFY(l);
    QCOMPARE(l->primary->percent, 12);
    QCOMPARE(l->primary->window_minutes, 300);
    // 10080 minutes is 7 * 1440, a whole number of days.
    QCOMPARE(fmt_window(l->secondary->window_minutes), QStringLiteral("7d"));
    QCOMPARE(l->secondary->resets_at->toSecsSinceEpoch(), 1797900000LL);
    qunsetenv("CODEX_HOME");
}

HD_TEST_MAIN(TestCodexStatus)
#include "tst_codex_status.moc"
