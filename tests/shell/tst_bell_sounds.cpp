// What a terminal bell sounds like, and how often.
#include "base/config.h"
#include "shell/bell_sounds.h"
#include "tests/support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

// Checks three things in turn: how the text on the screen at a bell is sorted into "ask" or
// "done", which sound player is picked from a search path and with what arguments, and when a
// chime may sound. The classification is table-driven, while the other cases build a sandbox with
// stub players. The chime cases point PATH at that sandbox and hand the chime a callback that
// records the call, so no sound is played.
class BellSoundsTest : public QObject {
    Q_OBJECT
  private slots:
    void screen_kind_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("kind");
        QTest::newRow("numbered choice under pointer") << "  ❯ 1. Yes\n    2. No"
                                                       << "ask";
        QTest::newRow("pointer with blanks and paren") << "❯   2) Keep going"
                                                       << "ask";
        QTest::newRow("proceed") << "Do you want to proceed?"
                                 << "ask";
        // Neither capitals nor the question mark are needed for a match.
        QTest::newRow("continue lower case") << "do you want to continue"
                                             << "ask";
        QTest::newRow("refusal choice") << "3. No, and tell Claude what to do differently"
                                        << "ask";
        QTest::newRow("dont ask again") << "2. Yes, and dont ask again for this command"
                                        << "ask";
        QTest::newRow("approve") << "Yes, and approve edits"
                                 << "ask";
        QTest::newRow("numbered yes") << "1.  Yes"
                                      << "ask";
        QTest::newRow("offer") << "Would you like me to run the tests?"
                               << "ask";
        // The "2.3s" has a digit and a dot but is no numbered choice, so the screen stays "done".
        QTest::newRow("finished build") << "✓ Built in 2.3s\n$ "
                                        << "done";
        // Like the "1.  Yes" row, with a number, a dot and "Yes", but here letters follow
        // directly, so "Yes" must end as a word to count.
        QTest::newRow("yes inside a word") << "11.Yesterday"
                                           << "done";
        QTest::newRow("empty") << ""
                               << "done";
    }
    void screen_kind() {
        QFETCH(QString, screen);
        QFETCH(QString, kind);
        QCOMPARE(hd::classify_bell_screen(screen), kind);
    }

    void player_order_on_path() {
        hd::test::Sandbox box;
        const QString a = box.path("a"), b = box.path("b");
        // A failed QVERIFY in here leaves only the lambda: the test is marked failed but its
        // caller runs on.
        auto make_exe = [](const QString& path) {
            QVERIFY(hd::test::write_text(path, "#!/bin/sh\nexit 0\n"));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        make_exe(b + "/aplay"); // plays the Ogg sounds as noise: never chosen
        QVERIFY(!hd::find_sound_player(a + ":" + b));
        make_exe(b + "/gst-play-1.0");
        // With value_or a missing player fails the comparison instead of reading an empty
        // optional.
        QCOMPARE(hd::find_sound_player(a + ":" + b).value_or(""), b + "/gst-play-1.0");
        QCOMPARE(hd::sound_player_arguments(b + "/gst-play-1.0", "x.oga"),
                 QStringList({"--no-interactive", "-q", "x.oga"}));
        // No paplay exists in b yet: the arguments follow from the program's name, not from a file
        // on disk.
        QCOMPARE(hd::sound_player_arguments(b + "/paplay", "x.oga"), QStringList({"x.oga"}));
        make_exe(a + "/pw-play");
        make_exe(b + "/paplay");
        QCOMPARE(hd::find_sound_player(a + ":" + b).value_or(""),
                 b + "/paplay"); // paplay first, wherever it is
        QVERIFY(!hd::find_sound_player(box.path("empty")));
        // The right name is not enough; the file must also be executable.
        QVERIFY(hd::test::write_text(box.path("c/paplay"), "not executable"));
        QVERIFY(!hd::find_sound_player(box.path("c")));
    }

    void one_sound_a_second() {
        if (!hd::sound_for("done")) QSKIP("no freedesktop sound theme on this machine");
        hd::test::Sandbox box;
        const QString bin = box.path("bin");
        QVERIFY(hd::test::write_text(bin + "/paplay", "#!/bin/sh\nexit 0\n"));
        QFile::setPermissions(bin + "/paplay", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        box.set_env("PATH", bin.toLocal8Bit());
        QStringList played;
        hd::BellChime chime([&](const QString& program, const QString& file) {
            played << program + " " + file;
            return true;
        });
        QElapsedTimer since;
        // Started before the first play, so the time measured below can't come out shorter than
        // the gap the chime kept.
        since.start();
        QVERIFY(chime.play("done"));
        QVERIFY(!chime.play("ask")); // 0 s later: the mark still shows, but no second sound
        QCOMPARE(played.size(), 1);
        QVERIFY(played[0].startsWith(bin + "/paplay /usr/share/sounds/freedesktop/stereo/"));
        // Asked again and again, the next sound plays as soon as the second is over, not before.
        QVERIFY(QTest::qWaitFor([&] { return chime.play("ask"); }, 30'000));
        // The wait above polls with calls that are refused; if a refusal restarted the gap, none
        // would ever get through.
        QVERIFY2(since.elapsed() >= hd::BellChime::GAP_MS, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(played.size(), 2);
    }

    void no_player_means_silence() {
        hd::test::Sandbox box;
        box.set_env("PATH", box.path("nothing").toLocal8Bit());
        int calls = 0;
        // Returns true whenever it is called, so a chime that wrongly got this far would show in
        // both the result and the count.
        hd::BellChime chime([&](const QString&, const QString&) { return ++calls > 0; });
        QVERIFY(!chime.play("done"));
        QCOMPARE(calls, 0);
        QVERIFY(!chime.play("unknown-kind"));
    }
};

HD_TEST_MAIN(BellSoundsTest)
#include "tst_bell_sounds.moc"
