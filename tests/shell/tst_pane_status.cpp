// Which conversation each terminal pane is having.
#include "shell/pane_status.h"
#include "tests/support/test_main.h"

class PaneStatusTest : public QObject {
    Q_OBJECT
  private slots:
    void match_bounds_data() {
        QTest::addColumn<double>("began");
        QTest::addColumn<bool>("matches");
        QTest::newRow("5 s before") << 995.0 << true;
        QTest::newRow("5.5 s before") << 994.5 << false;
        QTest::newRow("3600 s after") << 4600.0 << true;
        QTest::newRow("3601 s after") << 4601.0 << false;
        QTest::newRow("unset time") << 0.0 << false;
    }
    void match_bounds() {
        QFETCH(double, began);
        QFETCH(bool, matches);
        const auto m = hd::match_session({{"s", began}}, 1000.0);
        QCOMPARE(bool(m), matches);
    }

    void earliest_candidate_wins() {
        QCOMPARE(hd::match_session({{"b", 1200.0}, {"a", 1100.0}, {"c", 1100.0}}, 1000.0).value_or(""),
                 QString("a"));
        QVERIFY(!hd::match_session({}, 1000.0));
        QVERIFY(!hd::match_session({{"a", 1000.0}}, 0.0));
    }

    void two_unidentified_panes_one_candidate() {
        const auto out =
            hd::match_panes({{101, ""}, {102, ""}}, {}, {{"s1", 1001.0}}, {{101, 1000.0}, {102, 1000.0}});
        QVERIFY(out[0].running && out[1].running);
        QCOMPARE(out[0].session, QString("s1"));
        QVERIFY(out[0].remember);
        QCOMPARE(out[1].session, QString()); // running, without figures
    }

    void registry_then_remembered_then_start_time() {
        // Pane 1: named by the registry. Pane 2: remembered and still known. Pane 3: not running.
        // Pane 4: its registry session is not among the known ones (no transcript yet): the
        // registry still says which it is, so it never takes another conversation by time.
        const std::vector<hd::PaneClaude> panes = {{11, ""}, {12, "s2"}, {std::nullopt, "s9"}, {14, ""}};
        const auto out = hd::match_panes(panes, {{11, "s1"}, {14, "old-session"}},
                                         {{"s1", 500.0}, {"s2", 600.0}, {"s4", 2010.0}},
                                         {{11, 400.0}, {12, 550.0}, {14, 2000.0}});
        QCOMPARE(out[0].session, QString("s1"));
        QVERIFY(out[0].remember);
        QCOMPARE(out[1].session, QString("s2"));
        QVERIFY(!out[1].remember);
        QVERIFY(!out[2].running);
        QCOMPARE(out[3].session, QString("old-session"));
        QVERIFY(out[3].remember);
    }

    void a_chats_session_is_never_given_to_a_pane() {
        // The chat's claude -p began its transcript right after the pane's claude started (which
        // was sent nothing, so the registry has no entry): the time match must not take it, and
        // a pane that remembers it (a wrong match of an older run) lets go of it.
        const std::vector<hd::PaneClaude> panes = {{1, ""}, {2, "chat-s"}};
        const auto out = hd::match_panes(panes, {}, {{"chat-s", 1001.0}, {"other", 5000.0}},
                                         {{1, 1000.0}, {2, 1000.0}}, {"chat-s"});
        QVERIFY(out[0].running && out[1].running);
        QCOMPARE(out[0].session, QString());
        QCOMPARE(out[1].session, QString());
        QVERIFY(out[1].remember); // forgotten
        // Without the chat holding it, the time match would have taken it.
        const auto loose = hd::match_panes({{1, ""}}, {}, {{"chat-s", 1001.0}}, {{1, 1000.0}});
        QCOMPARE(loose[0].session, QString("chat-s"));
        // The CLI's own record wins even over a chat: the pane really runs that session.
        const auto named =
            hd::match_panes({{1, ""}}, {{1, "chat-s"}}, {{"chat-s", 1001.0}}, {{1, 1000.0}}, {"chat-s"});
        QCOMPARE(named[0].session, QString("chat-s"));
    }

    void claimed_sessions_are_not_offered_again() {
        // Pane 1 claims s1 from the registry; pane 2 would have matched s1 by time but gets none.
        const auto out = hd::match_panes({{1, ""}, {2, ""}}, {{1, "s1"}}, {{"s1", 1000.0}}, {{2, 999.0}});
        QCOMPARE(out[0].session, QString("s1"));
        QCOMPARE(out[1].session, QString());
    }
};

HD_TEST_MAIN(PaneStatusTest)
#include "tst_pane_status.moc"
