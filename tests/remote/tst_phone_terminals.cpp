// Phones reading and typing into the window's terminals, against the local relay with scripted
// phones that prove the device password: the roster and the snapshot sent only when they
// changed, the screen on attach with CR LF line ends, typed text written unchanged, every piece of
// output to every attached phone once and in order, keystrokes finding their shell by id as panes
// come and go, attachments ending with their terminal, and a flood towards a stalled relay kept
// within bounds.
#include "base/secret_store.h"
#include "base/themes.h"
#include "base/todos.h"
#include "remote/phone_output.h"
#include "remote/phone_terminals.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "shell/window_for_phones.h"
#include "terminal/output_taps.h"
#include "terminal/terminal.h"
#include "terminal/terminal_directory.h"
#include "terminal/terminal_panel.h"
#include "tests/remote/phone_relay_fixture.h"
#include "tests/shell/window_options.h"
#include "tests/support/loop_probe.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using namespace hd;
using hd::test::ScriptedPhone;

namespace {

// Everything the phone was sent as "out" for one terminal, joined.
QString output_of(const ScriptedPhone& phone, const QString& id) {
    QString all;
    for (const Json& f : phone.of_type(QStringLiteral("out")))
        if (QString::fromStdString(f["id"]) == id) all += QString::fromStdString(f["d"]);
    return all;
}

bool wait_output(const ScriptedPhone& phone, const QString& id, const QString& text, int msecs = 60'000) {
    return QTest::qWaitFor([&] { return output_of(phone, id).contains(text); }, msecs);
}

} // namespace

class TestPhoneTerminals : public QObject, hd::test::PhoneRelayFixture {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<remote::PhoneTerminals> phones_;
    QString project_path_;

    Terminal* first_terminal() const {
        ProjectWorkspace* ws = window_->workspace(window_->project_ids().first());
        return ws->terminals().panels().front()->terminal();
    }
    void wait_ticks(int n) {
        QSignalSpy ticks(session_.get(), &remote::RemoteSession::pollTick);
        QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= n; }, 30'000));
    }
    static QString type_of(const Json& f) { return QString::fromStdString(f.value("t", std::string())); }

  private slots:
    void initTestCase() { QVERIFY(set_up_accounts()); }
    void cleanupTestCase() { remote::set_device_password({}); }

    void init() {
        QVERIFY(start_relay());
        dir_ = std::make_unique<QTemporaryDir>();
        project_path_ = dir_->path() + QStringLiteral("/my project $(x)");
        QVERIFY(QDir().mkpath(project_path_));
        // Each test starts without the projects an earlier window saved.
        QFile::remove(config().session_file);
        window_ = std::make_unique<MainWindow>(hd::test::quiet_window_options());
        window_->add_project(project_path_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->project_ids().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window_->workspace(window_->project_ids().first())->terminals().count(), 1,
                                  30'000);
        QTRY_VERIFY_WITH_TIMEOUT(first_terminal()->started() && first_terminal()->shell_pid(), 30'000);
        // A session of the test's own, polling often, over the window's side of things.
        remote::RemoteSession::Timings quick;
        quick.poll_ms = 150;
        session_ = std::make_unique<remote::RemoteSession>(quick, nullptr);
        phones_ = std::make_unique<remote::PhoneTerminals>(session_.get(), window_->window_for_phones());
        QVERIFY(go_online());
    }
    void cleanup() {
        phones_.reset();
        session_.reset();
        window_.reset();
        stop_relay();
        dir_.reset();
    }

    // A newly cleared phone gets the window at once; afterwards only what changed is sent, and
    // "list" has both sent again.
    void roster_and_snapshot_go_out_only_when_they_change() {
        auto p = unlocked_phone();
        QVERIFY(p);
        const Json terms = p->wait_for(QStringLiteral("terms"));
        const Json state = p->wait_for(QStringLiteral("state"));
        QVERIFY(!terms.is_null() && !state.is_null());
        const QString id = first_terminal()->terminal_id();
        QCOMPARE(id.size(), 8);
        QCOMPARE(QString::fromStdString(terms["list"].dump()),
                 QStringLiteral(R"j([{"id":"%1","project":"my project $(x)","title":"zsh 1"}])j").arg(id));
        wait_ticks(4);
        QCOMPARE(p->count(QStringLiteral("terms")), 1);
        QCOMPARE(p->count(QStringLiteral("state")), 1);

        // A second terminal: a new roster and, with its panel, a new snapshot.
        window_->workspace(window_->project_ids().first())->terminals().new_terminal(false);
        QCOMPARE(p->wait_for(QStringLiteral("terms"), 2)["list"].size(), std::size_t(2));
        QVERIFY(!p->wait_for(QStringLiteral("state"), 2).is_null());

        // A theme switch and a new todo reach the phone within a tick, with nothing else wired.
        const QString other = themes::current_name() == QLatin1String("One Dark")
                                  ? themes::theme_names().last()
                                  : QStringLiteral("One Dark");
        window_->set_theme(other);
        const Json themed = p->wait_for(QStringLiteral("state"), 3);
        QCOMPARE(QString::fromStdString(themed["theme"]["name"]), other);
        QVERIFY(save_todos(project_path_, {Todo::make(QStringLiteral("Ship it"))}));
        const Json todo = p->wait_for(QStringLiteral("state"), 4);
        QCOMPARE(QString::fromStdString(todo["projects"][0]["todos"][0]["title"]), QStringLiteral("Ship it"));
        const int terms_before = p->count(QStringLiteral("terms"));
        const int states_before = p->count(QStringLiteral("state"));
        wait_ticks(3);
        QCOMPARE(p->count(QStringLiteral("state")), states_before);
        QCOMPARE(p->count(QStringLiteral("terms")), terms_before);

        p->send(Json{{"t", "list"}});
        QVERIFY(!p->wait_for(QStringLiteral("terms"), terms_before + 1).is_null());
        QVERIFY(!p->wait_for(QStringLiteral("state"), states_before + 1).is_null());
    }

    // What the snapshot says of the window, its projects, their groups and panels.
    void the_snapshot_describes_the_window() {
        const QString gone = dir_->path() + QStringLiteral("/gone");
        QVERIFY(QDir().mkpath(gone));
        const Project second = window_->add_project(gone, std::nullopt, false);
        QVERIFY(QDir(gone).removeRecursively());
        auto p = unlocked_phone();
        QVERIFY(p);
        Json state = p->wait_for(QStringLiteral("state"));
        QVERIFY(!state.contains("account"));
        QVERIFY(!state.contains("limits"));
        QCOMPARE(state["projects"].size(), std::size_t(2));
        const Json first = state["projects"][0];
        const Project* record = window_->project(window_->project_ids().first());
        QCOMPARE(QString::fromStdString(first["id"]), record->id);
        QCOMPARE(QString::fromStdString(first["name"]), record->name);
        QCOMPARE(QString::fromStdString(first["path"]), record->path);
        QCOMPARE(QString::fromStdString(first["color"]), record->hex());
        QCOMPARE(QString::fromStdString(first["git"]), QString());
        QCOMPARE(first["missing"].get<bool>(), false);
        QCOMPARE(first["active"].get<bool>(), true);
        QCOMPARE(first["bell"].get<bool>(), false);
        QCOMPARE(QString::fromStdString(first["todos"].dump()), QStringLiteral("[]"));
        QVERIFY(!first.contains("ctx") && !first.contains("out"));
        QCOMPARE(first["active_group"].get<int>(), 0);
        const Json group = first["groups"][0];
        QCOMPARE(QString::fromStdString(group["cwd"]), record->path);
        const Json panel = group["columns"][0]["panels"][0];
        QCOMPARE(QString::fromStdString(panel["kind"]), QStringLiteral("terminal"));
        QCOMPARE(QString::fromStdString(panel["id"]), first_terminal()->terminal_id());
        QCOMPARE(panel["claude"].get<bool>(), false);
        QVERIFY(!panel.contains("ctx"));
        const Json missing = state["projects"][1];
        QCOMPARE(QString::fromStdString(missing["id"]), second.id);
        QCOMPARE(missing["missing"].get<bool>(), true);
        QCOMPARE(missing["active"].get<bool>(), false);
        QVERIFY(missing.contains("groups"));
        QCOMPARE(QString::fromStdString(state["theme"]["name"]), themes::current_name());
        QVERIFY(state["theme"]["vars"].contains("--bg"));

        // The status poller's account and limits, once reported.
        UsageLimits limits;
        limits.seven_day = Limit{12, std::nullopt};
        window_->window_for_phones()->set_limits(limits);
        window_->window_for_phones()->set_account(Account{ACCOUNT, QString(), QStringLiteral("Max")});
        phones_->refresh_state(false);
        state = p->wait_for(QStringLiteral("state"), 2);
        QCOMPARE(QString::fromStdString(state["account"].dump()),
                 QStringLiteral(R"({"name":"me","email":"me@example.com","plan":"Max"})"));
        QCOMPARE(QString::fromStdString(state["limits"].dump()),
                 QStringLiteral(R"({"7d":{"pct":12,"resets":""}})"));
    }

    // The visible screen, rows joined by CR LF and nothing after the last; attaching twice sends
    // it twice; an id that names no terminal gets nothing.
    void attaching_sends_the_screen() {
        auto p = unlocked_phone();
        QVERIFY(p);
        const QString id = first_terminal()->terminal_id();
        p->send(Json{{"t", "attach"}, {"id", "nope"}});
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        p->send(Json{{"t", "in"}, {"id", id.toStdString()}, {"d", "clear; printf 'one\\ntwo\\n'\r"}});
        QVERIFY(wait_output(*p, id, QStringLiteral("two\r\n")));
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        const Json screen = p->wait_for(QStringLiteral("screen"), 2);
        QVERIFY(!screen.is_null());
        for (const Json& f : p->of_type(QStringLiteral("screen")))
            QCOMPARE(QString::fromStdString(f["id"]), id);
        const QString text = QString::fromStdString(screen["d"]);
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
        QCOMPARE(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n")));
        const QStringList rows = text.split(QStringLiteral("\r\n"));
        QString seen;
        first_terminal()->read_screen([&seen](const QString& s) { seen = s; });
        QCOMPARE(rows.size(), int(seen.count(QLatin1Char('\n'))) + 1);
        const int one = int(rows.indexOf(QRegularExpression(QStringLiteral("^one\\s*$"))));
        QVERIFY(one >= 0);
        QVERIFY(rows[one + 1].trimmed() == QLatin1String("two"));
        QCOMPARE(phones_->attached(), QStringList{id});
        QCOMPARE(p->count(QStringLiteral("screen")), 2);
    }

    // What the phone types goes into the pseudo-terminal byte for byte: no Enter added, no
    // character translated; an empty "in" writes nothing.
    void typed_text_reaches_the_shell_unchanged() {
        auto p = unlocked_phone();
        QVERIFY(p);
        const QString id = first_terminal()->terminal_id();
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        const QString file = dir_->path() + QStringLiteral("/typed.bin");
        const QByteArray payload = QByteArray("a\tb\r\n\x1b[A \x03\x7f\"\\ caf\xc3\xa9 \xf0\x9f\x98\x80");
        p->send(Json{{"t", "in"},
                     {"id", id.toStdString()},
                     {"d", QStringLiteral("stty raw -echo; printf 'RE''ADY'; head -c %1 > '%2'; stty sane\r")
                               .arg(payload.size())
                               .arg(file)
                               .toStdString()}});
        QVERIFY(wait_output(*p, id, QStringLiteral("READY")));
        p->send(Json{{"t", "in"}, {"id", id.toStdString()}, {"d", ""}});
        p->send(Json{{"t", "in"}, {"id", id.toStdString()}, {"d", payload.toStdString()}});
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(payload.size()), 30'000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), payload);
    }

    // A 16 MB paste from a phone reaches the shell whole, written as the shell takes it, and
    // the window keeps answering meanwhile.
    void a_huge_paste_reaches_the_shell_without_a_stall() {
        auto p = unlocked_phone();
        QVERIFY(p);
        const QString id = first_terminal()->terminal_id();
        const QString file = dir_->path() + QStringLiteral("/pasted.bin");
        QByteArray payload;
        payload.reserve(16 << 20);
        for (int line = 0; payload.size() < (16 << 20); ++line)
            payload += QByteArray::number(line).rightJustified(9, '0') + QByteArray(54, 'x') + '\n';
        payload.truncate(16 << 20);
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        p->send(Json{{"t", "in"},
                     {"id", id.toStdString()},
                     {"d", QStringLiteral("stty raw -echo; printf 'RE''ADY'; head -c %1 > '%2'; stty sane\r")
                               .arg(payload.size())
                               .arg(file)
                               .toStdString()}});
        QVERIFY(wait_output(*p, id, QStringLiteral("READY")));
        QElapsedTimer took;
        took.start();
        p->send(Json{{"t", "in"}, {"id", id.toStdString()}, {"d", payload.toStdString()}});
        // From here on the phone's side is the relay's thread and the socket: what the event
        // loop spends is the window's.
        hd::test::LoopProbe probe;
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(payload.size()), 120'000);
        probe.stop();
        qInfo("16 MB written in %lld ms; the longest stall of the event loop %lld ms, %d over %lld ms",
              took.elapsed(), probe.longest(), probe.stalls(), hd::test::LoopProbe::STALL_MS);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == payload);
        // A paste written in one go would hold the loop for nearly the whole transfer; a busy
        // machine alone takes it away for a second or so now and then.
        QVERIFY2(probe.longest() < std::max<qint64>(2'000, took.elapsed() / 2),
                 qPrintable(QStringLiteral("%1 of %2 ms").arg(probe.longest()).arg(took.elapsed())));
    }

    // Two cleared phones: output of a terminal one of them attached reaches both, every piece once
    // and in order, also when it was attached twice.
    void output_reaches_every_phone_once_in_order() {
        auto a = unlocked_phone();
        auto b = unlocked_phone();
        QVERIFY(a && b);
        const QString id = first_terminal()->terminal_id();
        a->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        a->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        QVERIFY(!b->wait_for(QStringLiteral("screen"), 2).is_null());
        a->send(Json{{"t", "in"}, {"id", id.toStdString()}, {"d", "seq 1 30000; echo DO''NE\r"}});
        QString expected;
        for (int i = 1; i <= 30000; ++i)
            expected += QString::number(i) + QStringLiteral("\r\n");
        for (ScriptedPhone* phone : {a.get(), b.get()}) {
            QVERIFY(wait_output(*phone, id, QStringLiteral("DONE\r\n")));
            const QString all = output_of(*phone, id);
            QCOMPARE(all.count(expected), 1);
            QCOMPARE(all.count(QStringLiteral("DONE\r\n")), 1);
        }
    }

    // After an earlier pane closed and another project opened, a phone's keystrokes, one frame
    // each, reach the shell whose id they carry and no other; typing lists no terminal again.
    void keystrokes_reach_their_shell_by_id_as_panes_come_and_go() {
        auto p = unlocked_phone();
        QVERIFY(p);
        ProjectWorkspace* ws = window_->workspace(window_->project_ids().first());
        Terminal* middle = ws->terminals().new_terminal(false);
        Terminal* last = ws->terminals().new_terminal(false);
        QTRY_VERIFY_WITH_TIMEOUT(middle->shell_pid() && last->shell_pid(), 30'000);
        const QString other_path = dir_->path() + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other_path));
        const Project other = window_->add_project(other_path, std::nullopt, false);
        Terminal* elsewhere = window_->workspace(other.id)->terminals().new_terminal(false);
        ws->close_panel(ws->terminals().panels()[1]);
        const QString first_id = first_terminal()->terminal_id();
        const QString last_id = last->terminal_id();
        auto roster_ids = [&] {
            const QList<Json> rosters = p->of_type(QStringLiteral("terms"));
            QStringList ids;
            if (!rosters.isEmpty())
                for (const Json& entry : rosters.last()["list"])
                    ids << QString::fromStdString(entry["id"]);
            return ids;
        };
        QTRY_COMPARE_WITH_TIMEOUT(roster_ids(), QStringList({first_id, last_id, elsewhere->terminal_id()}),
                                  30'000);

        for (const QString& id : {first_id, last_id})
            p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        QVERIFY(!p->wait_for(QStringLiteral("screen"), 2).is_null());
        QSignalSpy relisted(window_->terminal_directory(), &TerminalDirectory::changed);
        for (const QChar c : QStringLiteral("echo KEY''ED\r"))
            p->send(Json{{"t", "in"}, {"id", last_id.toStdString()}, {"d", QString(c).toStdString()}});
        QVERIFY(wait_output(*p, last_id, QStringLiteral("KEYED")));
        QVERIFY(!output_of(*p, first_id).contains(QStringLiteral("KEY")));
        QCOMPARE(relisted.size(), 0);
    }

    // An attachment ends when its terminal leaves the roster and when the relay socket closes;
    // the pane's own listener of the output stays.
    void attachments_end_with_their_terminal() {
        auto p = unlocked_phone();
        QVERIFY(p);
        // Another listener of the first terminal's output, as the pane's dev-server watcher is.
        QByteArray watcher_seen;
        QMutex mutex;
        const int watcher = add_output_tap(*first_terminal(), [&](std::string_view bytes) {
            QMutexLocker lock(&mutex);
            watcher_seen.append(bytes.data(), qsizetype(bytes.size()));
        });
        ProjectWorkspace* ws = window_->workspace(window_->project_ids().first());
        first_terminal()->write(QStringLiteral("echo BEF''ORE\r"));
        Terminal* second = ws->terminals().new_terminal(false);
        QTRY_VERIFY_WITH_TIMEOUT(second->shell_pid(), 30'000);
        const QString id = second->terminal_id();
        QVERIFY(!p->wait_for(QStringLiteral("terms"), 2).is_null());
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        p->send(Json{{"t", "attach"}, {"id", first_terminal()->terminal_id().toStdString()}});
        QTRY_COMPARE_WITH_TIMEOUT(phones_->attached().size(), 2, 30'000);
        ws->close_panel(ws->terminals().panels().back());
        QTRY_COMPARE_WITH_TIMEOUT(phones_->attached(), QStringList{first_terminal()->terminal_id()}, 30'000);
        session_->stop();
        QVERIFY(phones_->attached().isEmpty());
        // Every other listener of the terminal's output stays.
        auto heard = [&](const char* word) {
            QMutexLocker lock(&mutex);
            return watcher_seen.contains(word);
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard("BEFORE"), 30'000);
        first_terminal()->write(QStringLiteral("echo AF''TER\r"));
        QTRY_VERIFY_WITH_TIMEOUT(heard("AFTER"), 30'000);
        remove_output_tap(*first_terminal(), watcher);
    }

    // A terminal that never stops printing does not keep another one's output from the phone.
    void a_flooding_terminal_leaves_the_others_heard() {
        auto p = unlocked_phone();
        QVERIFY(p);
        ProjectWorkspace* ws = window_->workspace(window_->project_ids().first());
        Terminal* second = ws->terminals().new_terminal(false);
        QTRY_VERIFY_WITH_TIMEOUT(second->shell_pid(), 30'000);
        // The flood goes to the terminal whose id comes first, where a round of sending begins.
        Terminal* loud = first_terminal()->terminal_id() < second->terminal_id() ? first_terminal() : second;
        Terminal* quiet = loud == second ? first_terminal() : second;
        QVERIFY(!p->wait_for(QStringLiteral("terms"), 2).is_null());
        for (Terminal* t : {loud, quiet})
            p->send(Json{{"t", "attach"}, {"id", t->terminal_id().toStdString()}});
        QVERIFY(!p->wait_for(QStringLiteral("screen"), 2).is_null());
        loud->write(QStringLiteral("yes\r"));
        QVERIFY(QTest::qWaitFor([&] { return p->count(QStringLiteral("out")) > 50; }, 60'000));
        p->send(Json{{"t", "in"}, {"id", quiet->terminal_id().toStdString()}, {"d", "echo QU''IET\r"}});
        const bool heard = QTest::qWaitFor(
            [&] {
                const QList<Json> frames = p->frames();
                for (qsizetype i = std::max<qsizetype>(0, frames.size() - 40); i < frames.size(); ++i)
                    if (QString::fromStdString(frames[i].value("id", std::string())) ==
                            quiet->terminal_id() &&
                        QString::fromStdString(frames[i].value("d", std::string())).contains("QUIET"))
                        return true;
                return false;
            },
            60'000);
        loud->write(QStringLiteral("\x03"));
        QVERIFY(heard);
    }

    // The relay stops reading while a terminal floods: what waits for it stays within bounds, and
    // once it reads again the phone is sent the screen in place of the output it missed.
    void a_flood_towards_a_stalled_relay_stays_bounded() {
        auto p = unlocked_phone();
        QVERIFY(p);
        const QString id = first_terminal()->terminal_id();
        p->send(Json{{"t", "attach"}, {"id", id.toStdString()}});
        QVERIFY(!p->wait_for(QStringLiteral("screen")).is_null());
        const QString big = dir_->path() + QStringLiteral("/big.txt");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray line = QByteArray(99, 'x') + '\n';
            for (int i = 0; i < 300'000; ++i)
                f.write(line);
        }
        relay_->freeze(8'000);
        first_terminal()->write(QStringLiteral("cat '%1'; echo FIN''ISHED\r").arg(big));
        qint64 most_backlog = 0;
        qsizetype most_unsent = 0;
        const bool told = QTest::qWaitFor(
            [&] {
                most_backlog = std::max(most_backlog, session_->backlog());
                most_unsent = std::max(most_unsent, phones_->unsent());
                return p->count(QStringLiteral("screen")) >= 2;
            },
            120'000);
        QVERIFY(told);
        QVERIFY2(most_unsent <= remote::PhoneOutput::MAX_PENDING, qPrintable(QString::number(most_unsent)));
        QVERIFY2(most_backlog <= remote::RemoteSession::HIGH_WATER + 2 * remote::PhoneTerminals::MAX_FRAME,
                 qPrintable(QString::number(most_backlog)));
        // Once the flood is over the phone hears what follows, on the screen or as output.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<Json> frames = p->frames();
                for (qsizetype i = std::max<qsizetype>(0, frames.size() - 20); i < frames.size(); ++i)
                    if (QString::fromStdString(frames[i].value("d", std::string())).contains("FINISHED"))
                        return true;
                return false;
            },
            120'000));
    }
};

HD_TEST_MAIN(TestPhoneTerminals)
#include "tst_phone_terminals.moc"
