// The pieces of what phones get that need no relay: "out" frames written straight from the
// terminal's bytes (the same text as the house writer's), characters cut between two reads, the
// output buffer's bound, the roster's names, and the theme, account, limits and todo parts of the
// window snapshot.
#include "base/session.h"
#include "base/todos.h"
#include "remote/out_frame.h"
#include "remote/phone_output.h"
#include "remote/relay_frame.h"
#include "remote/terminal_roster.h"
#include "remote/window_snapshot.h"
#include "terminal/native_terminal.h"
#include "terminal/output_taps.h"
#include "terminal/terminal_directory.h"
#include "tests/support/test_main.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

using namespace hd;
using namespace hd::remote;

namespace {

// A painted terminal whose output the test makes up (no shell is started: it is never shown).
class MadeUpOutput : public NativeTerminal {
  public:
    // The project string fills the first two base arguments. A null id is allowed: roster_names
    // passes one to get an id made from the project and the terminal's position.
    MadeUpOutput(const QString& project, const QString& id)
        : NativeTerminal(project, project, QDir::tempPath(), 0, 13, std::nullopt, nullptr, id) {}
    // Holds a single function, and a later call replaces it. Several listeners can hear one
    // terminal only if whatever is set here passes the bytes on to each of them.
    void set_output_tap(OutputTap tap) override { tap_ = std::move(tap); }
    // Calls the tap directly, so its work is done before print returns; with no tap set the bytes
    // are lost.
    void print(std::string_view bytes) {
        if (tap_) tap_(bytes);
    }

  private:
    OutputTap tap_;
};

// Borrows the array's memory, so the array must outlive the view. The explicit size keeps zero
// bytes inside the text.
std::string_view view(const QByteArray& b) {
    return std::string_view(b.constData(), std::size_t(b.size()));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row.
class TestPhoneFrames : public QObject {
    Q_OBJECT
  private slots:
    void out_frames_read_as_the_house_writer_writes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("ls -la");
        QTest::newRow("quotes and backslashes") << QByteArray("say \"hi\" \\ bye");
        // The last escape is a form feed followed by the letter e, just as \bd is a backspace and
        // a d.
        QTest::newRow("line ends and tabs") << QByteArray("a\r\nb\tc\bd\fe");
        QTest::newRow("escape sequences") << QByteArray("\x1b[1;31mred\x1b[0m\x07\x01\x7f");
        QTest::newRow("accents") << QByteArray("caf\xc3\xa9 na\xc3\xafve");
        QTest::newRow("wide") << QByteArray("\xe6\xbc\xa2\xe5\xad\x97");
        QTest::newRow("outside the BMP") << QByteArray("ok \xf0\x9f\x98\x80!");
        // A null array must still give a "d" key with an empty string.
        QTest::newRow("empty") << QByteArray();
    }
    void out_frames_read_as_the_house_writer_writes() {
        QFETCH(QByteArray, text);
        const QString id = QStringLiteral("a1b2c3d4");
        // The comparison is byte for byte, so the order of the keys counts too: t, id, d.
        const Json value{{"t", "out"}, {"id", id.toStdString()}, {"d", text.toStdString()}};
        QCOMPARE(out_frame(id, view(text)), encode_frame(value));
    }

    void bytes_that_are_not_utf8_become_replacement_characters() {
        // The literal is split because a hex escape takes in every hex digit that follows: joined,
        // \xff and b would be read as one escape, \xffb.
        const QByteArray frame = out_frame(QStringLiteral("x"), "a\xff"
                                                                "b\xc3(");
        QCOMPARE(frame, QByteArray("{\"t\":\"out\",\"id\":\"x\",\"d\":\"a\\ufffdb\\ufffd(\"}"));
        // The expected frame is pure ASCII, so reading it as Latin-1 loses nothing.
        const std::optional<Json> back = decode_frame(QString::fromLatin1(frame));
        QVERIFY(back);
        QCOMPARE(QString::fromStdString((*back)["d"]), QStringLiteral("a\uFFFDb\uFFFD("));
    }

    void a_character_cut_at_the_end_waits_data() {
        QTest::addColumn<QByteArray>("bytes");
        // How many leading bytes can go out now; the rest waits for the next read.
        QTest::addColumn<int>("whole");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("ascii") << QByteArray("abc") << 3;
        // 0xc3 starts a two-byte character whose second byte has not come, so only the "a" counts.
        QTest::newRow("two-byte cut") << QByteArray("a\xc3") << 1;
        QTest::newRow("two-byte whole") << QByteArray("a\xc3\xa9") << 3;
        QTest::newRow("three-byte cut after two") << QByteArray("\xe6\xbc") << 0;
        // 0xf0 announces four bytes and three are here: all three are held back, leaving 1 for the
        // "x".
        QTest::newRow("four-byte cut after three") << QByteArray("x\xf0\x9f\x98") << 1;
        QTest::newRow("four-byte whole") << QByteArray("\xf0\x9f\x98\x80") << 4;
        // No lead byte comes before these, so no later byte could complete them; holding them back
        // would keep them forever.
        QTest::newRow("stray continuation bytes go out") << QByteArray("\x80\x80") << 2;
        QTest::newRow("a byte that is never UTF-8 goes out") << QByteArray("a\xff") << 2;
    }
    void a_character_cut_at_the_end_waits() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, whole);
        QCOMPARE(int(whole_utf8_prefix(view(bytes))), whole);
    }

    // Output taken between the two halves of a character keeps the character whole.
    void the_buffer_joins_cut_characters_and_tells_once() {
        MadeUpOutput terminal(QStringLiteral("p"), QStringLiteral("0000abcd"));
        PhoneOutput output(&terminal, QStringLiteral("0000abcd"));
        QSignalSpy told(&output, &PhoneOutput::pending);
        terminal.print("caf\xc3");
        // An empty print adds nothing and must not cause a second signal.
        terminal.print("");
        // Waits with the event loop running, so the signal need not be emitted inside print
        // itself.
        QTRY_COMPARE(told.size(), 1);
        PhoneOutput::Taken first = output.take();
        QCOMPARE(first.bytes, QByteArray("caf"));
        // The take above re-arms the signal, so new output is announced again.
        terminal.print("\xa9!");
        QTRY_COMPARE(told.size(), 2);
        // 0xc3 stayed behind at the first take and now comes out in front of 0xa9, which makes the
        // two bytes of é.
        QCOMPARE(output.take().bytes, QByteArray("\xc3\xa9!"));
        QVERIFY(!output.has_pending());
    }

    // A flood that nobody takes is dropped past the bound and marked, so the phones can be sent
    // the screen instead.
    void a_flood_nobody_takes_is_dropped_and_marked() {
        MadeUpOutput terminal(QStringLiteral("p"), QStringLiteral("0000abcd"));
        PhoneOutput output(&terminal, QStringLiteral("0000abcd"));
        const QByteArray piece(64 * 1024, 'x');
        // With <= the total printed ends above the bound even when the bound is an exact multiple
        // of the piece: for a bound of N pieces, N + 1 are printed.
        for (qsizetype sent = 0; sent <= PhoneOutput::MAX_PENDING; sent += piece.size())
            terminal.print(view(piece));
        // Small enough to fit in an emptied buffer, yet it must be dropped as well: until someone
        // takes, output after the gap would be misleading.
        terminal.print("tail");
        const PhoneOutput::Taken taken = output.take();
        QVERIFY(taken.overflowed);
        QVERIFY(taken.bytes.isEmpty());
        // Taking cleared the mark, so output is collected normally again.
        terminal.print("next");
        const PhoneOutput::Taken after = output.take();
        QVERIFY(!after.overflowed);
        QCOMPARE(after.bytes, QByteArray("next"));
    }

    // Several listeners see the same output; one that is removed sees nothing more.
    void taps_come_and_go_alone() {
        MadeUpOutput terminal(QStringLiteral("p"), QStringLiteral("0000abcd"));
        QByteArray own, other;
        add_output_tap(terminal, [&own](std::string_view b) { own.append(b.data(), qsizetype(b.size())); });
        auto output = std::make_unique<PhoneOutput>(&terminal, QStringLiteral("0000abcd"));
        const int id = add_output_tap(
            terminal, [&other](std::string_view b) { other.append(b.data(), qsizetype(b.size())); });
        terminal.print("one ");
        // Destroying the PhoneOutput must also unhook its tap, or the next print would call into a
        // dead object.
        output.reset();
        remove_output_tap(terminal, id);
        terminal.print("two");
        QCOMPARE(own, QByteArray("one two"));
        QCOMPARE(other, QByteArray("one "));
    }

    void roster_names_data() {
        QTest::addColumn<bool>("close_first");
        QTest::newRow("all there") << false;
        QTest::newRow("the first one closed") << true;
    }
    void roster_names() {
        QFETCH(bool, close_first);
        auto a1 = std::make_unique<MadeUpOutput>(QStringLiteral("pa"), QStringLiteral("aaaa0001"));
        // Without an id of its own this one is listed as project, colon and position: "pa:2" while
        // a1 is there.
        auto a2 = std::make_unique<MadeUpOutput>(QStringLiteral("pa"), QString());
        auto b1 = std::make_unique<MadeUpOutput>(QStringLiteral("pb"), QStringLiteral("bbbb0001"));
        TerminalDirectory window;
        // The directory gets plain pointers; the unique_ptrs above keep ownership.
        window.set_project(QStringLiteral("pa"), QStringLiteral("Alpha"), {a1.get(), a2.get()});
        window.set_project(QStringLiteral("pb"), QString(), {b1.get()});
        // The directory is not told by this test. The closed terminal must drop out of the list,
        // and a2 moves up from "pa:2", "zsh 2" to "pa:1", "zsh 1".
        if (close_first) a1.reset();
        const Json list = roster_json(window);
        const Json expected = close_first
                                  ? Json::parse(R"([{"id":"pa:1","project":"Alpha","title":"zsh 1"},
                                  {"id":"bbbb0001","project":"","title":"zsh 1"}])")
                                  : Json::parse(R"([{"id":"aaaa0001","project":"Alpha","title":"zsh 1"},
                                  {"id":"pa:2","project":"Alpha","title":"zsh 2"},
                                  {"id":"bbbb0001","project":"","title":"zsh 1"}])");
        // Comparing the dumped text checks the key order too, and a failure prints both lists.
        QCOMPARE(QString::fromStdString(list.dump()), QString::fromStdString(expected.dump()));
    }

    void account_and_limits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("five_hour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a name") << "Ann Lee" << true
                                << R"({"account":{"name":"Ann Lee","email":"ann@example.com","plan":"Max"},)"
                                   R"("limits":{"5h":{"pct":40,"resets":""},"7d":{"pct":12,"resets":""}}})";
        // Without a name the part of the address before the @ stands in, here "ann". A limit that
        // is not set leaves its key out instead of giving null.
        QTest::newRow("no name, seven days only")
            << "" << false
            << R"({"account":{"name":"ann","email":"ann@example.com","plan":"Max"},)"
               R"("limits":{"7d":{"pct":12,"resets":""}}})";
    }
    void account_and_limits() {
        QFETCH(QString, name);
        QFETCH(bool, five_hour);
        QFETCH(QString, expected);
        UsageLimits limits;
        if (five_hour) limits.five_hour = Limit{40, std::nullopt};
        // No reset time is given, which comes out as an empty "resets" string.
        limits.seven_day = Limit{12, std::nullopt};
        const Json got{{"account", account_json(Account{QStringLiteral("ann@example.com"), name,
                                                        QStringLiteral("Max")})},
                       {"limits", limits_json(limits)}};
        QCOMPARE(QString::fromStdString(got.dump()), expected);
    }

    void theme_carries_its_palettes() {
        const themes::Theme& theme = themes::get(QStringLiteral("One Dark"));
        const Json t = theme_json(theme);
        QCOMPARE(QString::fromStdString(t["name"]), theme.name);
        QCOMPARE(t["dark"].get<bool>(), theme.dark);
        QCOMPARE(QString::fromStdString(t["vars"]["--bg"]), theme.bg);
        // Equal sizes show that no terminal colour was left out or added on the way.
        QCOMPARE(int(t["term"].size()), int(theme.terminal.size()));
        QVERIFY(t["term"].contains("background"));
    }

    // The todo file is parsed again only when its modification time changed.
    void todos_are_read_again_only_when_the_file_changed() {
        QTemporaryDir dir;
        const QString project = dir.path() + QStringLiteral("/a project 'q'");
        QVERIFY(QDir().mkpath(project));
        TodoCache cache;
        QCOMPARE(QString::fromStdString(cache.todos(project).dump()), QStringLiteral("[]"));
        QCOMPARE(QString::fromStdString(cache.todos(QString()).dump()), QStringLiteral("[]"));
        QVERIFY(save_todos(project, {Todo::make(QStringLiteral("Ship it"), QStringLiteral("today"))}));
        QFile file(project_dir(project) + QStringLiteral("/todos.json"));
        // A minute in the past, so it differs from the time any fresh save gives the file.
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-60);
        // Setting the time needs an open file, and ReadWrite leaves its content alone where
        // WriteOnly would truncate it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        const Json first = cache.todos(project);
        QCOMPARE(int(first.size()), 1);
        QCOMPARE(QString::fromStdString(first[0]["title"]), QStringLiteral("Ship it"));
        QCOMPARE(QString::fromStdString(first[0]["status"]), QStringLiteral("todo"));
        QCOMPARE(first[0].size(), std::size_t(4));
        // Rewritten behind the cache's back with the same time: the cards read before still hold.
        QVERIFY(save_todos(project, {}));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The save above gave the file a new time; putting the old one back hides the change from
        // the cache.
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(int(cache.todos(project).size()), 1);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the time moves here, the list on disk is already empty. That alone must make the
        // cache read again and drop the card.
        QVERIFY(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(int(cache.todos(project).size()), 0);
    }
};

HD_TEST_MAIN(TestPhoneFrames)
#include "tst_phone_frames.moc"
