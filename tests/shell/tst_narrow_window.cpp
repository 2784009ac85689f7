// The window fits a 1,366 px laptop screen and a half-screen window of 960 px: the project
// header's buttons that do not fit fold into its "⋯" menu (each still there, and working), a long
// project name ends in "…", and nothing in the header is cut or drawn over something else.
#include "base/elided_label.h"
#include "shell/folding_button_row.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

// Shows a real MainWindow at several widths and reads the project header back from its live
// widgets. Each test adds a project from a Sandbox folder, resizes and shows the window, then
// compares the row from header_buttons() with its folded() list, the menu from build_menu() or the
// project name's label. Widget geometry means something only once the window is exposed and laid
// out, so the tests poll before they measure. The two helpers serve the overlap check: one puts
// the pieces in left-to-right order, the other words them for the failure text.
QString geometry_of(const QWidget* w) {
    const QRect r = w->geometry();
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    const auto* l = qobject_cast<const QLabel*>(w);
    return QStringLiteral("%1 “%2” %3..%4")
        .arg(QString::fromLatin1(w->metaObject()->className()), b   ? b->text()
                                                                : l ? l->text()
                                                                    : QString())
        .arg(r.left())
        .arg(r.right());
}

// The header's shown pieces left to right, in header coordinates.
std::vector<QWidget*> shown_in_header(QWidget* header) {
    // The search goes through the whole widget tree, so buttons inside the folding row are
    // collected as well as the header's direct children.
    std::vector<QWidget*> out;
    for (QWidget* w : header->findChildren<QWidget*>()) {
        // A widget of zero width can still count as visible; it paints nothing, yet inside another
        // piece it would be reported as an overlap.
        if (!w->isVisible() || w->width() == 0) continue;
        // Containers stay out, since their rectangles enclose their own children and would look
        // like overlaps.
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)) continue;
        out.push_back(w);
    }
    // The pieces can have different parents, so their own x() values are not comparable; mapping
    // to the header gives one scale.
    std::sort(out.begin(), out.end(), [header](QWidget* a, QWidget* b) {
        return a->mapTo(header, QPoint()).x() < b->mapTo(header, QPoint()).x();
    });
    return out;
}

} // namespace

class NarrowWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void header_folds_instead_of_widening_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("half of a screen") << 960;
        QTest::newRow("laptop") << 1366;
        QTest::newRow("wide") << 1920;
    }
    void header_folds_instead_of_widening() {
        QFETCH(int, width);
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.add_project(box.make_folder("a-project-with-a-name-long-enough-to-need-cutting-short"));
        w.resize(width, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A larger minimum would keep the window from shrinking to the width asked for, so the
        // limit is the narrowest data row, 960, at each width.
        QVERIFY2(w.minimumSizeHint().width() <= 960,
                 qPrintable(QString::number(w.minimumSizeHint().width())));
        QTRY_COMPARE(w.width(), width);
        ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        hd::FoldingButtonRow* row = ws->header_buttons();
        QWidget* header = row->parentWidget();
        QTRY_VERIFY(header->width() > 0);
        QTest::qWaitFor([&] { return row->width() > 0; });

        // Nothing drawn over anything else, nothing past the header's right edge.
        const std::vector<QWidget*> shown = shown_in_header(header);
        QStringList pieces;
        for (QWidget* p : shown)
            pieces << geometry_of(p);
        const QString where = pieces.join(QStringLiteral("; "));
        // QRect::right() is the last covered pixel, so neighbours may touch: after a piece
        // covering 0..99 the next may start at 100 but not at 99. Starting from -1 also requires
        // the first piece to begin at 0 or later.
        int right = -1;
        for (QWidget* p : shown) {
            const QRect r(p->mapTo(header, QPoint()), p->size());
            QVERIFY2(r.left() > right, qPrintable(where));
            right = r.right();
        }
        // Strictly less, because pixels count from 0: in a header 900 px wide the last one is 899.
        QVERIFY2(right < header->width(), qPrintable(where));

        // Every panel button is either in the row or in its menu.
        const std::vector<QPushButton*> folded = row->folded();
        std::unique_ptr<QMenu> menu(row->build_menu());
        QCOMPARE(menu->actions().size(), qsizetype(folded.size()));
        for (QPushButton* b : row->findChildren<QPushButton*>()) {
            // The either-or rule below holds only for buttons the row wants.
            if (!row->wanted(b)) continue;
            const bool in_menu = std::find(folded.begin(), folded.end(), b) != folded.end();
            // Unequal means exactly one of the two, so this fails both for a button that is shown
            // and folded and for one that is neither.
            QVERIFY2(b->isVisible() != in_menu, qPrintable(b->text() + " " + b->toolTip()));
        }
        QCOMPARE(row->more_button()->isVisible(), !folded.empty());
        // At 960 and 1366 something has to fold, or the rows would not exercise the menu at all;
        // at 1920 nothing may.
        if (width <= 1366) QVERIFY2(!folded.empty(), qPrintable(where));
        if (width >= 1920) QVERIFY2(folded.empty(), qPrintable(where));
        // "+ Terminal" and "+ Chat" fold last.
        if (width == 960) {
            QVERIFY2(std::none_of(
                         folded.begin(), folded.end(),
                         [](QPushButton* b) { return b->text() == "+ Terminal" || b->text() == "+ Chat"; }),
                     qPrintable(where));
        }
    }

    // The project name ends in "…" only once the panel buttons have folded as far as they go; a
    // long name shows whole where the header has the room.
    void the_name_is_cut_only_when_nothing_else_can_give_way_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        const QString usual = QStringLiteral("webapp-dashboard");
        const QString long_name = QStringLiteral("a-project-with-a-name-long-enough-to-need-cutting-short");
        QTest::newRow("usual name, half a screen") << usual << 960 << true;
        QTest::newRow("usual name, laptop") << usual << 1366 << true;
        QTest::newRow("usual name, very narrow") << usual << 700 << true;
        QTest::newRow("long name, wide") << long_name << 2400 << true;
        QTest::newRow("long name, half a screen") << long_name << 960 << false;
    }
    void the_name_is_cut_only_when_nothing_else_can_give_way() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(bool, whole);
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.add_project(box.make_folder(name));
        w.resize(width, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        auto* label = ws->findChild<hd::ElidedLabel*>(QStringLiteral("workspaceName"));
        QVERIFY(label);
        // The label keeps the uncut name apart from the text it draws, so this holds for the
        // shortened rows too.
        QCOMPARE(label->full_text(), name);
        hd::FoldingButtonRow* row = ws->header_buttons();
        QTRY_VERIFY(row->width() > 0);
        // Runs the events still queued, so that the label is measured after pending layout work.
        QTest::qWait(0);
        const QString where = QStringLiteral("“%1” %2 px of %3, row %4 px, %5 folded")
                                  .arg(label->text())
                                  .arg(label->width())
                                  .arg(label->sizeHint().width())
                                  .arg(row->width())
                                  .arg(row->folded().size());
        // The two flags are opposites: a row with whole = true passes only when the label is not
        // elided.
        QVERIFY2(label->is_elided() != whole, qPrintable(where));
        // A long name cut short keeps the room an ordinary one needs whole.
        if (label->is_elided()) QVERIFY2(label->width() >= 300, qPrintable(where));
    }

    void folded_button_works_from_the_menu() {
        Sandbox box;
        MainWindow w(quiet_window_options());
        w.add_project(box.make_folder("proj"));
        w.resize(960, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        hd::FoldingButtonRow* row = ws->header_buttons();
        // The menu is built from what is folded at that moment, so folding has to have happened
        // first.
        QTRY_VERIFY(!row->folded().empty());
        std::unique_ptr<QMenu> menu(row->build_menu());
        QAction* ssh = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "+ SSH") ssh = a;
        QVERIFY(ssh);
        QPushButton* button = nullptr;
        for (QPushButton* b : row->findChildren<QPushButton*>())
            if (b->text() == "+ SSH") button = b;
        QVERIFY(button && !button->isVisible());
        // This drops every connection of the signal, whoever made it, so it has to come before the
        // spy connects.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr); // no dialog
        QSignalSpy clicked_again(button, &QPushButton::clicked);
        ssh->trigger();
        // One click exactly: the menu entry acts through the hidden button's own signal, so
        // whatever is connected to the button serves both.
        QCOMPARE(clicked_again.count(), 1);
        // Wider again, it comes back into the row.
        w.resize(1920, 720);
        QTRY_VERIFY(button->isVisible());
        QTRY_VERIFY(row->folded().empty());
    }
};

HD_TEST_MAIN(NarrowWindowTest)
#include "tst_narrow_window.moc"
