// The usage-limits panel (agent switch, account lines, divided limit bars with their labels,
// refresh) and the per-pane context popup.
#include "agent_cli/active_agent.h"
#include "base/config.h"
#include "base/palette.h"
#include "base/themes.h"
#include "terminal/context_popup.h"
#include "terminal/day_divided_bar.h"
#include "terminal/limit_row.h"
#include "terminal/usage_limits_panel.h"
#include "terminal/usage_panel_model.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

using namespace hd;

namespace {

// Built in the machine's own time zone, so wall-clock expectations such as "2p" or "resets 3:20"
// read the same wherever the tests run. Callers add toUTC() where a reset time has to be handed
// over in UTC.
QDateTime local(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
}

QStringList texts(const std::vector<QLabel*>& labels) {
    QStringList out;
    for (QLabel* l : labels)
        out << l->text();
    return out;
}

// Picks an item of the next popup menu by its text.
void pick_from_menu(const QString& text, const QString& panel_agent) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, text, panel_agent] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Stopped before the click below so that a further tick cannot pick a second time. The
        // deletion is deferred because this lambda belongs to a connection of the timer and is
        // still running.
        timer->stop();
        timer->deleteLater();
        for (QAction* a : menu->actions())
            QCOMPARE(a->isChecked(), a->data().toString() == panel_agent);
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                QVERIFY(a->isCheckable());
                // A real click at the entry's position, so the menu's own handling of mouse,
                // trigger and closing is exercised rather than the action alone.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        // Reached when no entry has the wanted text. Closing the menu lets the click that opened
        // it return, and the caller's checks then fail instead of the run hanging.
        menu->close();
    });
    timer->start();
}

using Rows = std::vector<std::pair<QString, QString>>;

} // namespace

// Qt Test runs each private slot as a test, takes the rows for a test from the slot of the same
// name ending in _data, and calls cleanup after every run, rows included. Tests that need the
// panel call make_panel first; those for the figures, the bar and the popup work without it.
class UsagePanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UsageLimitsPanel> panel;
    // The time the panel is told it is. With a five-hour limit resetting at 15:20, 14:10 falls
    // under the fifth label, "2p". One test object serves all tests and cleanup leaves this value
    // alone, so a test that depends on an exact time should set it itself.
    QDateTime now = local(2026, 12, 15, 14, 10);

    // Builds a fresh panel and waits until it is on screen. The waiting matters because
    // isVisible() on a child is false while its window is hidden, so the visibility checks would
    // mean nothing on an unshown panel.
    void make_panel() {
        panel = std::make_unique<UsageLimitsPanel>();
        // The clock reads the member on each call, so a test can move time by assigning to now and
        // then asking for a redraw.
        panel->set_clock([this] { return now; });
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Either limit may be absent. An absent limit is different from one at zero percent: it shows
    // a dash.
    static UsageLimits claude_limits(std::optional<Limit> five, std::optional<Limit> seven) {
        UsageLimits l;
        l.five_hour = five;
        l.seven_day = seven;
        return l;
    }

  private slots:
    // Destroys the panel after each run, so rows, notes and accounts set in one test do not reach
    // the next.
    void cleanup() { panel.reset(); }

    // ---- figures without widgets ----

    void division_lines_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<QList<int>>("xs");
        QTest::newRow("even split") << 100 << 5 << QList<int>{20, 40, 60, 80};
        QTest::newRow("halves go to the even pixel") << 10 << 4 << QList<int>{2, 5, 8};
        QTest::newRow("sevenths") << 206 << 7 << QList<int>{29, 59, 88, 118, 147, 177};
    }
    void division_lines() {
        QFETCH(int, width);
        QFETCH(int, divisions);
        QFETCH(QList<int>, xs);
        QList<int> got;
        // Starts at 1 and stops before divisions: lines lie only between parts, none at the bar's
        // two ends, so five parts give four lines.
        for (int i = 1; i < divisions; ++i)
            got << division_x(width, i, divisions);
        QCOMPARE(got, xs);
    }

    // The arguments are the line's x, the bar's width, then value, minimum and maximum. At 50 of
    // 100 on a 100-pixel bar the fill ends at x = 50; a line exactly there still counts as inside,
    // one at 51 does not.
    void division_line_colour_follows_fill() {
        QVERIFY(division_in_fill(50, 100, 50, 0, 100));
        QVERIFY(!division_in_fill(51, 100, 50, 0, 100));
        QVERIFY(!division_in_fill(20, 100, 0, 0, 100));
        QVERIFY(!division_in_fill(20, 100, 5, 5, 5)); // an empty range fills nothing
    }

    // The first label is the window's start rounded to the nearest whole hour or midnight, and
    // current is the index of the label that matches the present hour or day, or -1. A five-hour
    // window resetting at 15:20 began at 10:20, so the labels run from 10a to 2p, and 14:10 picks
    // index 4.
    void hour_and_day_labels_data() {
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("n");
        QTest::addColumn<QDateTime>("reset");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("current");
        const auto H = int(DivisionUnit::Hour), D = int(DivisionUnit::Day);
        QTest::newRow("5h resetting 15:20, at 14:10")
            << H << 5 << local(2026, 12, 15, 15, 20) << local(2026, 12, 15, 14, 10)
            << QStringList{"10a", "11a", "12p", "1p", "2p"} << 4;
        // Twenty minutes later than the row above, the window begins at 10:40 and rounds up, so
        // the labels start at 11a. The time 11:59 still belongs to 11a: the hour it falls in
        // decides, not the nearest mark.
        QTest::newRow("5h resetting 15:40")
            << H << 5 << local(2026, 12, 15, 15, 40) << local(2026, 12, 15, 11, 59)
            << QStringList{"11a", "12p", "1p", "2p", "3p"} << 0;
        // 15:05 is still before the reset, but the last label stands for 14:00 to 15:00, so no
        // label matches.
        QTest::newRow("past the marks: nothing picked out")
            << H << 5 << local(2026, 12, 15, 15, 20) << local(2026, 12, 15, 15, 5)
            << QStringList{"10a", "11a", "12p", "1p", "2p"} << -1;
        QTest::newRow("around midnight") << H << 5 << local(2026, 12, 16, 1, 10) << local(2026, 12, 16, 0, 30)
                                         << QStringList{"8p", "9p", "10p", "11p", "12a"} << 4;
        // The date takes part in the match. Comparing the hour alone would pick out 2p for 14:10
        // on the day before.
        QTest::newRow("same hour on another day is not now")
            << H << 5 << local(2026, 12, 15, 15, 20) << local(2026, 12, 14, 14, 10)
            << QStringList{"10a", "11a", "12p", "1p", "2p"} << -1;
        // 2026-12-15 is a Tuesday.
        QTest::newRow("7d resetting Tuesday 09:00")
            << D << 7 << local(2026, 12, 15, 9, 0) << local(2026, 12, 11, 10, 0)
            << QStringList{"Tu", "We", "Th", "Fr", "Sa", "Su", "Mo"} << 3;
        // Beginning at 18:00 on the 8th, the window is nearer to the following midnight, so the
        // labels start with We and the reset day itself comes last, at index 6.
        QTest::newRow("7d resetting Tuesday 18:00")
            << D << 7 << local(2026, 12, 15, 18, 0) << local(2026, 12, 15, 10, 0)
            << QStringList{"We", "Th", "Fr", "Sa", "Su", "Mo", "Tu"} << 6;
    }
    void hour_and_day_labels() {
        QFETCH(int, unit);
        QFETCH(int, n);
        QFETCH(QDateTime, reset);
        QFETCH(QDateTime, at);
        QFETCH(QStringList, labels);
        QFETCH(int, current);
        // The reset goes in as UTC and the present time as local, so the labels come out right
        // only if the reset is converted to local time first.
        const DivisionLabels got = division_labels(DivisionUnit(unit), n, reset.toUTC(), at);
        QCOMPARE(QStringList(got.labels.begin(), got.labels.end()), labels);
        QCOMPARE(got.current, current);
    }

    // Without a reset time there are still five labels, each an empty string, so the number of
    // labels stays equal to the number of divisions.
    void no_reset_time_empties_labels() {
        const DivisionLabels got = division_labels(DivisionUnit::Hour, 5, std::nullopt, now);
        QCOMPARE(QStringList(got.labels.begin(), got.labels.end()), QStringList(5, QString()));
        QCOMPARE(got.current, -1);
    }

    // The percentage is shown as reported while the bar value is held within 0 to 100: 104 reads
    // "104%" over a full bar, and -3 reads "-3%" over an empty one. With no figures at all the
    // text is a dash, which keeps "unknown" apart from "0%".
    void limit_row_texts() {
        const LimitRowText none = limit_row_text(std::nullopt, now);
        QCOMPARE(none.percent, QString("—"));
        QCOMPARE(none.bar, 0);
        QCOMPARE(none.reset, QString());
        const LimitRowText over = limit_row_text(LimitFigures{104, std::nullopt}, now);
        QCOMPARE(over.percent, QString("104%"));
        QCOMPARE(over.bar, 100);
        QCOMPARE(over.reset, QString());
        const LimitRowText under = limit_row_text(LimitFigures{-3, std::nullopt}, now);
        QCOMPARE(under.percent, QString("-3%"));
        QCOMPARE(under.bar, 0);
        const LimitRowText timed = limit_row_text(LimitFigures{40, local(2026, 12, 15, 15, 20).toUTC()}, now);
        // Compared with fmt_reset so that the wording lives in one place; the check below pins
        // only its beginning.
        QCOMPARE(timed.reset, fmt_reset(local(2026, 12, 15, 15, 20).toUTC(), now));
        QVERIFY(timed.reset.startsWith("resets 3:20"));
    }

    // The first line is the name, or the part of the e-mail before the @ when the name is empty,
    // followed by the plan. With an empty plan the separating dot goes too.
    void account_line_texts_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("first");
        QTest::newRow("name and plan") << "ada@example.com"
                                       << "Ada L"
                                       << "Max"
                                       << "Ada L  ·  Max";
        QTest::newRow("no name: the e-mail's local part") << "ada@example.com"
                                                          << ""
                                                          << "Pro"
                                                          << "ada  ·  Pro";
        QTest::newRow("no plan") << "ada@example.com"
                                 << "Ada"
                                 << ""
                                 << "Ada";
    }
    void account_line_texts() {
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, plan);
        QFETCH(QString, first);
        const auto [one, two] = account_lines(Account{email, name, plan});
        QCOMPARE(one, first);
        QCOMPARE(two, email);
        // No account gives two empty lines. The extra parentheses keep the preprocessor from
        // splitting the pair type at its comma.
        QCOMPARE(account_lines(std::nullopt), (std::pair<QString, QString>()));
    }

    // ---- the panel ----

    void starts_on_claude_with_nothing_to_show() {
        // The state before any account or limits have been set: no rows, no note, only the empty
        // line.
        make_panel();
        QCOMPARE(panel->agent(), QString("claude"));
        QCOMPARE(panel->agent_button()->text(), QString("Claude Code  ▾"));
        QCOMPARE(panel->agent_button()->toolTip(),
                 QString("Click to switch which CLI answers every chat panel in every open project."));
        QCOMPARE(panel->title_label()->text(), QString("CLAUDE USAGE"));
        QVERIFY(panel->title_label()->styleSheet().contains(CLAUDE_ACCENT));
        QVERIFY(panel->refresh_button()->isVisible());
        QCOMPARE(panel->refresh_button()->toolTip(), QString("Refresh Claude usage now"));
        QVERIFY(!panel->five_hour_row()->isVisible());
        QVERIFY(!panel->primary_row()->isVisible());
        QVERIFY(panel->empty_label()->isVisible());
        QCOMPARE(panel->empty_label()->text(), QString("no usage data"));
        QVERIFY(!panel->note_label()->isVisible());
        QCOMPARE(panel->name_label()->text(), QString());
        QCOMPARE(panel->width(), 230);
        // The reset text and the highlighted label depend on the time, so they are redrawn every
        // 15 seconds even when no new limits arrive.
        QCOMPARE(panel->redraw_timer()->interval(), 15000);
        QVERIFY(panel->redraw_timer()->isActive());
    }

    // Codex data set while Claude Code is shown is kept and appears on the switch. A pick from the
    // menu emits agentChanged once and stores the new agent; picking the agent already shown does
    // neither the switch nor the signal.
    void menu_switches_agent_once() {
        make_panel();
        panel->set_account(Account{"c@example.com", "Cee", "Max"});
        panel->set_codex_account(Account{"x@example.com", "", "Plus"});
        codex::UsageLimits cl;
        cl.primary = codex::Limit{12, std::nullopt, 300};
        panel->set_codex_limits(cl);
        QCOMPARE(panel->name_label()->text(), QString("Cee  ·  Max")); // Codex's account waits its turn
        QSignalSpy changed(panel.get(), &UsageLimitsPanel::agentChanged);
        pick_from_menu("Codex", "claude");
        QTest::mouseClick(panel->agent_button(), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString("codex"));
        QCOMPARE(panel->agent(), QString("codex"));
        QCOMPARE(get_active_agent(), QString("codex"));
        QCOMPARE(panel->agent_button()->text(), QString("Codex  ▾"));
        QVERIFY(panel->agent_button()->styleSheet().contains(CODEX_ACCENT));
        QCOMPARE(panel->title_label()->text(), QString("CODEX USAGE"));
        QCOMPARE(panel->name_label()->text(), QString("x  ·  Plus"));
        QCOMPARE(panel->email_label()->text(), QString("x@example.com"));
        QVERIFY(panel->primary_row()->isVisible());
        QVERIFY(!panel->five_hour_row()->isVisible());
        // The refresh button belongs to the Claude Code view and is hidden for Codex.
        QVERIFY(!panel->refresh_button()->isVisible());
        QVERIFY(!panel->note_label()->isVisible());
        // The agent shown again: nothing.
        pick_from_menu("Codex", "codex");
        QTest::mouseClick(panel->agent_button(), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panel->agent(), QString("codex"));
    }

    void set_agent_takes_only_known_names_and_never_signals() {
        make_panel();
        // A menu pick in another test stores "codex", so the stored agent is set to a known value
        // here. Without that, the last check could not tell whether set_agent wrote to the store.
        set_active_agent("claude");
        QSignalSpy changed(panel.get(), &UsageLimitsPanel::agentChanged);
        panel->set_agent("codex");
        QCOMPARE(panel->agent(), QString("codex"));
        // Tried while Codex is shown, so that falling back to "claude" can be told apart from
        // ignoring the unknown name.
        panel->set_agent("gemini");
        QCOMPARE(panel->agent(), QString("claude"));
        QCOMPARE(panel->title_label()->text(), QString("CLAUDE USAGE"));
        QCOMPARE(changed.count(), 0);
        panel->set_agent("codex");
        QCOMPARE(get_active_agent(), QString("claude")); // only the user's pick is stored
    }

    // One known limit is enough to show both Claude rows, the missing one as a dash with empty
    // labels. Only when both are missing do the rows give way to the empty line.
    void claude_rows_show_limits() {
        make_panel();
        panel->set_limits(claude_limits(Limit{42, local(2026, 12, 15, 15, 20).toUTC()}, std::nullopt));
        LimitRow* five = panel->five_hour_row();
        LimitRow* seven = panel->seven_day_row();
        QVERIFY(five->isVisible());
        QVERIFY(seven->isVisible());
        QVERIFY(!panel->empty_label()->isVisible());
        QCOMPARE(five->tag_label()->text(), QString("5h"));
        QCOMPARE(five->percent_label()->text(), QString("42%"));
        QCOMPARE(five->bar()->value(), 42);
        QCOMPARE(five->bar()->divisions(), 5);
        QVERIFY(five->reset_label()->text().startsWith("resets 3:20"));
        QCOMPARE(texts(five->division_label_widgets()), (QStringList{"10a", "11a", "12p", "1p", "2p"}));
        QCOMPARE(five->current_division(), 4);
        QVERIFY(five->division_label_widgets()[4]->styleSheet().contains(CLAUDE_ACCENT));
        QVERIFY(five->division_label_widgets()[4]->styleSheet().contains("700"));
        // The neighbouring label is checked as well, since an accent on all five would pass the
        // checks above.
        QVERIFY(!five->division_label_widgets()[3]->styleSheet().contains(CLAUDE_ACCENT));
        // The seven-day limit is missing: an empty row.
        QCOMPARE(seven->percent_label()->text(), QString("—"));
        QCOMPARE(seven->bar()->value(), 0);
        QCOMPARE(seven->bar()->divisions(), 7);
        QCOMPARE(texts(seven->division_label_widgets()), QStringList(7, QString()));
        // Limits without figures fall back to the empty line.
        panel->set_limits(claude_limits(std::nullopt, std::nullopt));
        QVERIFY(!five->isVisible());
        QVERIFY(panel->empty_label()->isVisible());
    }

    // Same rule as in limit_row_texts, checked here through the widgets. Without a reset time the
    // reset label stays empty.
    void over_limit_reads_as_reported_with_full_bar() {
        make_panel();
        panel->set_limits(claude_limits(Limit{104, std::nullopt}, Limit{3, std::nullopt}));
        QCOMPARE(panel->five_hour_row()->percent_label()->text(), QString("104%"));
        QCOMPARE(panel->five_hour_row()->bar()->value(), 100);
        QCOMPARE(panel->five_hour_row()->reset_label()->text(), QString());
    }

    void redraw_moves_highlight_with_the_clock() {
        make_panel();
        panel->set_limits(claude_limits(Limit{10, local(2026, 12, 15, 15, 20).toUTC()}, std::nullopt));
        QCOMPARE(panel->five_hour_row()->current_division(), 4);
        // Moves the clock from 14:10 to 15:05, past the last label's hour. The limits are not set
        // again, so the change can come only from the redraw.
        now = local(2026, 12, 15, 15, 5);
        panel->redraw_limits(); // what the 15 s timer does
        QCOMPARE(panel->five_hour_row()->current_division(), -1);
        QCOMPARE(panel->five_hour_row()->reset_label()->text(),
                 fmt_reset(local(2026, 12, 15, 15, 20).toUTC(), now));
    }

    // A Codex row takes its tag from its window length in minutes: 300 / 60 gives "5h" and 10080 /
    // 1440 gives "7d". A length of 0 means it is not known, and the row falls back to "primary" or
    // "secondary".
    void codex_rows_tagged_by_window_data() {
        QTest::addColumn<int>("primary_minutes");
        QTest::addColumn<bool>("with_secondary");
        QTest::addColumn<QString>("primary_tag");
        QTest::newRow("300 minutes, no secondary") << 300 << false << "5h";
        QTest::newRow("no window length") << 0 << true << "primary";
        QTest::newRow("a week") << 10080 << true << "7d";
    }
    void codex_rows_tagged_by_window() {
        QFETCH(int, primary_minutes);
        QFETCH(bool, with_secondary);
        QFETCH(QString, primary_tag);
        make_panel();
        panel->set_agent("codex");
        QVERIFY(panel->empty_label()->isVisible());
        QCOMPARE(panel->empty_label()->text(),
                 QString("usage detail not shown yet — send a message to learn it"));
        codex::UsageLimits l;
        l.primary = codex::Limit{12, std::nullopt, primary_minutes};
        // The window length is 0 in every row, so the secondary tag is always the fallback name.
        if (with_secondary) l.secondary = codex::Limit{64, local(2026, 12, 18, 9, 0).toUTC(), 0};
        panel->set_codex_limits(l);
        QVERIFY(!panel->empty_label()->isVisible());
        QVERIFY(panel->primary_row()->isVisible());
        QCOMPARE(panel->primary_row()->tag_label()->text(), primary_tag);
        QCOMPARE(panel->primary_row()->percent_label()->text(), QString("12%"));
        QVERIFY(panel->primary_row()->percent_label()->styleSheet().contains(CODEX_ACCENT));
        // Codex rows have no hour or day labels, whatever their window length.
        QVERIFY(panel->primary_row()->division_label_widgets().empty());
        QCOMPARE(panel->secondary_row()->isVisible(), with_secondary);
        if (with_secondary) {
            QCOMPARE(panel->secondary_row()->tag_label()->text(), QString("secondary"));
            QCOMPARE(panel->secondary_row()->percent_label()->text(), QString("64%"));
            QVERIFY(panel->secondary_row()->reset_label()->text().startsWith("resets"));
        }
    }

    // Each Codex row shows only when its own limit exists. This differs from the Claude rows,
    // where one known limit brings up both.
    void codex_limits_kept_while_claude_shown() {
        make_panel();
        codex::UsageLimits l;
        l.secondary = codex::Limit{7, std::nullopt, 10080};
        panel->set_codex_limits(l);
        QVERIFY(!panel->secondary_row()->isVisible()); // Claude Code is shown
        panel->set_agent("codex");
        QVERIFY(panel->secondary_row()->isVisible());
        QVERIFY(!panel->primary_row()->isVisible());
        QCOMPARE(panel->secondary_row()->tag_label()->text(), QString("7d"));
    }

    // A click asks for a query, disables the button and shows the fetching note; live_finished,
    // with true for success, ends that state. The note belongs to the Claude Code view, so a
    // result arriving while Codex is shown is remembered and appears on switching back.
    void refresh_fetching_and_failed_note() {
        make_panel();
        QSignalSpy asked(panel.get(), &UsageLimitsPanel::refreshRequested);
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QCOMPARE(asked.count(), 1);
        QVERIFY(!panel->refresh_button()->isEnabled());
        QCOMPARE(panel->note_label()->text(), QString("fetching…"));
        QVERIFY(panel->note_label()->isVisible());
        // Switch away before the query fails: the note waits on the Claude Code view.
        panel->set_agent("codex");
        QVERIFY(!panel->note_label()->isVisible());
        panel->live_finished(false);
        QVERIFY(!panel->note_label()->isVisible());
        QVERIFY(panel->refresh_button()->isEnabled());
        panel->set_agent("claude");
        QVERIFY(panel->note_label()->isVisible());
        QCOMPARE(panel->note_label()->text(), QString("fetch failed"));
        // A timed query's end does not touch the note.
        panel->live_finished(true);
        QCOMPARE(panel->note_label()->text(), QString("fetch failed"));
        // A later asked-for query that succeeds clears it.
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        panel->live_finished(true);
        QCOMPARE(panel->note_label()->text(), QString());
        QVERIFY(!panel->note_label()->isVisible());
    }

    // With no plan account there is nothing a query could bring, so the empty line says so and a
    // failed query leaves no note. A panel that has never been given an account reads "no usage
    // data" instead, as starts_on_claude_with_nothing_to_show checks.
    void api_key_account_has_no_plan_limits_instead_of_a_failure() {
        make_panel();
        // Claude Code signed in with an API key: the account file has no plan account.
        panel->set_account(std::nullopt);
        panel->set_limits(std::nullopt);
        QVERIFY(panel->empty_label()->isVisible());
        QCOMPARE(panel->empty_label()->text(), QString("this account has no plan limits to show"));
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        panel->live_finished(false);
        QCOMPARE(panel->note_label()->text(), QString());
        QVERIFY(!panel->note_label()->isVisible());
        // Signed in to a plan later: the usual texts again.
        panel->set_account(Account{"ada@example.com", "Ada", "Pro"});
        // The text changes with the account alone; the limits are not set again.
        QCOMPARE(panel->empty_label()->text(), QString("no usage data"));
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        panel->live_finished(false);
        QCOMPARE(panel->note_label()->text(), QString("fetch failed"));
    }

    void refresh_icon_takes_accent_while_fetching() {
        make_panel();
        // Returns the whole colour as a #rrggbb name, not only its red part. It takes the most
        // opaque pixel, because the glyph's soft edges are partly transparent and may not carry
        // the exact colour.
        auto red_of = [this] {
            // pixmap() is asked for the icon in its normal mode, so the button being disabled
            // during a fetch does not grey the colour that is read.
            const QImage img = panel->refresh_button()->icon().pixmap(11, 11).toImage();
            // The brightest pixel of the glyph.
            QColor best(0, 0, 0, 0);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (c.alpha() > best.alpha()) best = c;
                }
            return best.name();
        };
        QCOMPARE(red_of(), QColor(colors().TEXT_MUTED).name());
        QTest::mouseClick(panel->refresh_button(), Qt::LeftButton);
        QCOMPARE(red_of(), QColor(CLAUDE_ACCENT).name());
        panel->live_finished(true);
        QCOMPARE(red_of(), QColor(colors().TEXT_MUTED).name());
    }

    // Setting the account of the agent not shown leaves the labels alone, and clearing the account
    // of the one shown empties both lines.
    void account_redrawn_only_for_agent_shown() {
        make_panel();
        panel->set_codex_account(Account{"x@example.com", "Ex", ""});
        QCOMPARE(panel->name_label()->text(), QString());
        panel->set_account(Account{"ada@example.com", "", "Pro"});
        QCOMPARE(panel->name_label()->text(), QString("ada  ·  Pro"));
        panel->set_account(std::nullopt);
        QCOMPARE(panel->name_label()->text(), QString());
        QCOMPARE(panel->email_label()->text(), QString());
    }

    // A 100-pixel bar in 5 parts has lines at 20, 40, 60 and 80, and a value of 50 fills it up to
    // x = 50. The line at 20 lies in the fill and the one at 80 outside it, so they take different
    // colours. Pixels 30 and 70 lie between lines and show the plain fill and background.
    void divided_bar_draws_lines_by_fill() {
        DayDividedBar bar(5);
        // Fixed colours make the expected pixels independent of the theme, and having no border
        // lets the fill use the full width, so the pixel positions above hold.
        bar.setStyleSheet(QStringLiteral("QProgressBar { background: #000000; border: none; }"
                                         "QProgressBar::chunk { background: #ff0000; }"));
        bar.resize(100, 4);
        bar.setValue(50);
        const QImage img = bar.grab().toImage();
        QCOMPARE(img.pixelColor(20, 2).name(), QColor(colors().SURFACE_TERM).name());
        QCOMPARE(img.pixelColor(80, 2).name(), QColor(colors().BORDER).name());
        QCOMPARE(img.pixelColor(30, 2).name(), QString("#ff0000"));
        QCOMPARE(img.pixelColor(70, 2).name(), QString("#000000"));
        bar.set_divisions(1); // one division: no lines
        QCOMPARE(bar.grab().toImage().pixelColor(80, 2).name(), QString("#000000"));
    }

    void restyle_follows_theme() {
        make_panel();
        themes::apply("Solarized Light", false);
        // The style sheets hold colours as text, so a theme change reaches the panel only when
        // they are built again. The agent's accent stays the same across themes.
        panel->restyle();
        QVERIFY(panel->email_label()->styleSheet().contains(colors().TEXT_MUTED));
        QVERIFY(panel->styleSheet().contains(colors().SURFACE_SIDEBAR));
        QVERIFY(panel->five_hour_row()->tag_label()->styleSheet().contains(colors().TEXT_DIM));
        QVERIFY(panel->title_label()->styleSheet().contains(CLAUDE_ACCENT));
        // The theme is shared by the whole program, so the test ends by applying the dark one for
        // those that follow.
        themes::apply("One Dark", false);
    }

    // ---- the context popup ----

    void popup_rows_data() {
        QTest::addColumn<bool>("has_usage");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("model_line");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<int>("bar");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("no usage yet, claude running")
            << false << true << "CONTEXT"
            << "No session yet" << 0 << Rows{{"project", "Alpha"}, {"claude", "running"}};
        QTest::newRow("no cache writes, no uncached input") << true << false << "CLAUDE-SONNET-4-5"
                                                            << "50k / 200k  ·  25%" << 25
                                                            << Rows{{"free", "150k left"},
                                                                    {"conversation", "50k"},
                                                                    {"output this session", "1.2k"},
                                                                    {"turns", "7"},
                                                                    {"claude", "not running"}};
    }
    void popup_rows() {
        QFETCH(bool, has_usage);
        QFETCH(bool, running);
        QFETCH(QString, model_line);
        QFETCH(QString, headline);
        QFETCH(int, bar);
        QFETCH(Rows, rows);
        std::optional<Usage> usage;
        if (has_usage) usage = Usage{50000, 1200, "claude-sonnet-4-5", 50000, 0, 0, 7, 50000};
        ContextPopup popup;
        popup.show_usage(usage, running, "Alpha");
        QCOMPARE(popup.model_label()->text(), model_line);
        QCOMPARE(popup.headline_label()->text(), headline);
        QCOMPARE(popup.bar()->value(), bar);
        QCOMPARE(popup.row_texts(), rows);
        QCOMPARE(popup.width(), 250);
    }

    // The first call fills the popup with the rows for no session, so the exact comparison after
    // the second call also shows that none of them stayed behind.
    void popup_shows_every_row_and_replaces_old_ones() {
        ContextPopup popup;
        popup.show_usage(std::nullopt, false, "Alpha");
        // The three input parts, 100000, 15000 and 5000, add up to the 120000 in use, which leaves
        // 80k of 200k. The empty model name falls back to "CLAUDE", and zero turns gives no turns
        // row. Figures below a thousand are written out, such as 999, and 5000 keeps one decimal
        // as "5.0k".
        popup.show_usage(Usage{120000, 999, "", 100000, 15000, 5000, 0, 120000}, true, "Alpha");
        QCOMPARE(popup.model_label()->text(), QString("CLAUDE"));
        QCOMPARE(popup.row_texts(), (Rows{{"free", "80k left"},
                                          {"conversation", "100k"},
                                          {"last turn added", "15k"},
                                          {"uncached", "5.0k"},
                                          {"output this session", "999"},
                                          {"claude", "running"}}));
        // A session with no context counts as none.
        popup.show_usage(Usage{}, false, "Beta");
        QCOMPARE(popup.headline_label()->text(), QString("No session yet"));
        QCOMPARE(popup.row_texts(), (Rows{{"project", "Beta"}, {"claude", "not running"}}));
    }

    // Going from two rows to seven has to make the popup taller, so show_usage must resize it each
    // time and not only on first use.
    void popup_is_a_popup_that_fits_its_rows() {
        ContextPopup popup;
        QVERIFY(popup.windowFlags().testFlag(Qt::Popup));
        popup.show_usage(std::nullopt, false, "Alpha");
        const int short_height = popup.height();
        popup.show_usage(Usage{120000, 999, "", 100000, 15000, 5000, 3, 120000}, true, "Alpha");
        QVERIFY(popup.height() > short_height);
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc has to be included here, after the
// class definition it refers to.
HD_TEST_MAIN(UsagePanelTest)
#include "tst_usage_panel.moc"
