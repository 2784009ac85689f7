// The screen shared between a terminal's reader thread and the UI thread: what output leaves for
// the UI thread, how often it is told, and how kept bytes hold reading back.
#include "terminal/shared_screen.h"
#include "tests/support/test_main.h"

#include <QtTest>
#include <string>

using namespace hd;

namespace {

void take(SharedScreen& s, std::string_view bytes) {
    const std::atomic<bool> stopping{false};
    s.take_output(bytes.data(), qsizetype(bytes.size()), stopping);
}

} // namespace

class TestSharedScreen : public QObject {
    Q_OBJECT

  private slots:
    void answers_and_bells_wait_for_the_take_in_order() {
        SharedScreen s(24, 80, 100);
        std::array<long, SharedScreen::COLOR_SLOTS> colors{};
        colors.fill(-1);
        colors[ScreenModel::COLOR_BACKGROUND] = 0x102030;
        s.set_colors(colors);
        const std::string_view first = "\x1b[3;4H\x1b[6n\a", second = "\x1b]11;?\a\x1b]10;?\a\x1b[5n\a";
        take(s, first);
        take(s, second);
        const SharedScreen::Changes c = s.take_changes();
        // The foreground has no colour to answer with: no answer for it.
        QCOMPARE(QByteArray::fromStdString(c.replies),
                 QByteArray("\x1b[3;4R\x1b]11;rgb:1010/2020/3030\x07\x1b[0n"));
        QCOMPARE(c.bells, 2);
        QCOMPARE(c.fed, qsizetype(first.size() + second.size()));
        QVERIFY(c.bytes.isEmpty()); // nobody asked for them
        const SharedScreen::Changes again = s.take_changes();
        QVERIFY(again.replies.empty());
        QCOMPARE(again.bells, 0);
    }

    void the_ui_thread_is_told_once_until_it_takes() {
        SharedScreen s(24, 80, 100);
        int told = 0;
        s.on_changed = [&] { ++told; };
        take(s, "a");
        take(s, "b");
        QCOMPARE(told, 1);
        s.take_changes();
        take(s, "c");
        QCOMPARE(told, 2);
        QCOMPARE(s.lock()->view_lines().first().left(3), QStringLiteral("abc"));
    }

    void kept_bytes_hold_reading_until_taken() {
        SharedScreen s(24, 80, 100);
        s.keep_bytes(true);
        const std::string line = std::string(1023, 'x') + "\n";
        QByteArray sent;
        while (s.wants_output()) {
            take(s, line);
            sent += QByteArray::fromStdString(line);
            QVERIFY(sent.size() <= SharedScreen::MAX_KEPT_BYTES + qsizetype(line.size()));
        }
        const SharedScreen::Changes c = s.take_changes();
        QVERIFY(c.reading_waited); // the reader must be woken
        QVERIFY(c.bytes == sent);
        QVERIFY(s.wants_output());
        QVERIFY(!s.take_changes().reading_waited);
        // Not kept while nobody listens: reading never waits.
        s.keep_bytes(false);
        for (int i = 0; i < 5000; ++i)
            take(s, line);
        QVERIFY(s.wants_output());
        QVERIFY(s.take_changes().bytes.isEmpty());
    }

    void output_brings_a_scrolled_back_view_to_the_live_screen() {
        SharedScreen s(5, 20, 100);
        for (int i = 0; i < 30; ++i)
            take(s, std::to_string(i) + "\r\n");
        s.lock()->page_up();
        QVERIFY(s.lock()->view_offset() > 0);
        take(s, "z");
        QCOMPARE(s.lock()->view_offset(), 0);
    }
};

HD_TEST_MAIN(TestSharedScreen)
#include "tst_shared_screen.moc"
