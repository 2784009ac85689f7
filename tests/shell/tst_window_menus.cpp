// Everything from the keyboard: every panel kind opens by its shortcut, by its Panel menu entry
// and by its header button; every window action sits in a menu showing its shortcut; the menus
// open with Alt and their letter, the first one with F10.
#include "base/docking.h"
#include "base/keys.h"
#include "base/window_keys.h"
#include "shell/main_window.h"
#include "shell/panel_kinds/panel_kind.h"
#include "shell/project_workspace.h"
#include "shell/sidebar.h"
#include "terminal/terminal.h"
#include "terminal/terminal_panel.h"
#include "terminal/todo_board.h"
#include "tests/device/fake_device.h"
#include "tests/shell/window_options.h"
#include "tests/support/modal_answer.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

using hd::MainWindow;
using hd::ProjectWorkspace;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {

// Closes the next modal dialog the code under test opens (it blocks in exec()), keeping its title.
struct ModalCloser {
    QString title;
    int seen = 0;
    QTimer timer;
    ModalCloser() {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            ++seen;
            title = modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            timer.stop();
        });
        timer.start();
    }
};

// A window with one project shown and active, the keyboard in its terminal.
struct Shown {
    explicit Shown(Sandbox& box) : window(quiet_window_options()) {
        window.resize(1400, 850);
        project = window.add_project(box.make_folder("proj"));
        window.show();
        window.activateWindow();
    }
    ProjectWorkspace* ws() { return window.workspace(project.id); }
    MainWindow window;
    hd::Project project;
};

QMenu* menu_named(MainWindow& w, const QString& object_name) {
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->menu()->objectName() == object_name) return a->menu();
    return nullptr;
}

// Every action of the menu bar, submenus included, with the title of the top menu it is in.
void menu_actions(QMenu* menu, const QString& top, std::vector<std::pair<QString, QAction*>>& out) {
    for (QAction* a : menu->actions()) {
        if (a->menu())
            menu_actions(a->menu(), top, out);
        else if (!a->isSeparator())
            out.emplace_back(top, a);
    }
}

int count_of(ProjectWorkspace* ws, const QString& kind) {
    return int(ws->panels_of_kind(kind).size());
}

} // namespace

class WindowMenusTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    void every_panel_kind_opens_by_key_menu_and_button_data() {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("way");
        // "project" and "profiler" are one per project: they count 1 however often they are asked for.
        const QList<std::pair<const char*, const char*>> offers = {
            {"terminal", "terminal"}, {"terminal_below", "terminal"}, {"chat", "chat"},
            {"agents", "agents"},     {"files", "workbench"},         {"ssh", "workbench"},
            {"browser", "browser"},   {"device", "device"},           {"project", "project"},
            {"profiler", "profiler"}};
        for (const auto& [offer, kind] : offers)
            for (const char* way : {"key", "menu", "button"}) {
                if (QLatin1String(offer) == "terminal_below" && QLatin1String(way) == "button") continue;
                QTest::newRow(qPrintable(QStringLiteral("%1 by %2").arg(offer, way)))
                    << QString(offer) << QString(kind) << QString(way);
            }
    }
    void every_panel_kind_opens_by_key_menu_and_button() {
        QFETCH(QString, offer);
        QFETCH(QString, kind);
        QFETCH(QString, way);
        Sandbox box;
        hd::test::FakeAdb adb(box); // the device panel lists devices; the machine's adb stays out of it
        Shown shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        ProjectWorkspace* ws = shown.ws();
        QTRY_COMPARE(ws->terminals().count(), 1);
        QTRY_VERIFY(QApplication::focusWidget());
        const int before = count_of(ws, kind);

        const hd::PanelOffer* described = nullptr;
        const std::vector<hd::PanelOffer> offers = hd::panel_offers();
        for (const hd::PanelOffer& o : offers)
            if (o.id == offer) described = &o;
        QVERIFY(described);
        QAction* action = shown.window.window_action_of("panel_" + offer);
        QVERIFY(action);
        QMenu* panel_menu = menu_named(shown.window, "panelMenu");
        QVERIFY(panel_menu && panel_menu->actions().contains(action));
        QCOMPARE(action->text(), described->menu);
        // The menu shows the Linux form; the Super form answers too.
        const QList<QKeySequence> keys = hd::window_keys(described->key);
        QCOMPARE(action->shortcuts(), keys);
        QVERIFY(!(keys.first()[0].keyboardModifiers() & Qt::MetaModifier));

        // The SSH form opens first; it is cancelled here, so no panel comes.
        std::unique_ptr<ModalCloser> form;
        if (offer == "ssh") form = std::make_unique<ModalCloser>();
        if (way == "key") {
            const QKeyCombination k = keys.first()[0];
            QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
        } else if (way == "menu") {
            action->trigger();
        } else {
            auto* button = ws->findChild<QPushButton*>("offer_" + offer);
            QVERIFY(button);
            QVERIFY2(button->toolTip().endsWith("(" + hd::shortcut_text(keys.first()) + ")"),
                     qPrintable(button->toolTip()));
            button->click();
        }
        if (form) {
            QTRY_COMPARE(form->seen, 1);
            QCOMPARE(count_of(ws, kind), before);
            return;
        }
        QTRY_COMPARE(count_of(ws, kind), before + 1);
        // Asked for again, a one-per-project panel is brought back rather than made twice.
        if (kind == "project" || kind == "profiler") {
            action->trigger();
            QCOMPARE(count_of(ws, kind), 1);
        }
    }

    void window_actions_work_by_key_and_by_menu_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("by_key");
        for (const char* id : {"fontBigger", "fontSmaller", "fontReset", "nextProject", "previousProject",
                               "todoBoard", "closeTerminal", "newProject", "openFolder", "broadcast"})
            for (bool key : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1 by %2").arg(id, key ? "key" : "menu")))
                    << QString(id) << key;
    }
    void window_actions_work_by_key_and_by_menu() {
        QFETCH(QString, id);
        QFETCH(bool, by_key);
        Sandbox box;
        Shown shown(box);
        MainWindow& w = shown.window;
        const hd::Project other = w.add_project(box.make_folder("other"), std::nullopt, false);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE(shown.ws()->terminals().count(), 1);
        QTRY_VERIFY(QApplication::focusWidget());
        QAction* action = w.window_action_of(id);
        QVERIFY(action);
        const int font = w.font_size();
        std::unique_ptr<ModalCloser> dialog;
        if (id == "newProject" || id == "openFolder" || id == "broadcast")
            dialog = std::make_unique<ModalCloser>();
        if (by_key) {
            QVERIFY(!action->shortcuts().isEmpty());
            const QKeyCombination k = action->shortcuts().first()[0];
            QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
        } else {
            action->trigger();
        }
        if (id == "fontBigger") QCOMPARE(w.font_size(), font + 1);
        if (id == "fontSmaller") QCOMPARE(w.font_size(), font - 1);
        if (id == "fontReset") QCOMPARE(w.font_size(), hd::DEFAULT_FONT_SIZE);
        if (id == "nextProject" || id == "previousProject")
            QCOMPARE(w.shown_project_id().value_or(""), other.id);
        if (id == "todoBoard") QTRY_VERIFY(w.todo_board() && w.todo_board()->isVisible());
        if (id == "closeTerminal") QTRY_COMPARE(shown.ws()->terminals().count(), 0);
        if (dialog) QTRY_COMPARE(dialog->seen, 1);
    }

    void every_window_action_sits_in_a_menu_showing_its_key() {
        Sandbox box;
        Shown shown(box);
        std::vector<std::pair<QString, QAction*>> listed;
        for (QAction* top : shown.window.menuBar()->actions()) {
            QVERIFY(top->menu());
            // Alt and an underlined letter open it; no two menus share the letter.
            QVERIFY2(top->text().contains('&'), qPrintable(top->text()));
            menu_actions(top->menu(), top->text(), listed);
        }
        QSet<QChar> letters;
        for (QAction* top : shown.window.menuBar()->actions()) {
            const QChar letter = top->text().at(top->text().indexOf('&') + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(top->text()));
            letters << letter;
        }
        for (hd::WindowKey key : hd::ALL_WINDOW_KEYS) {
            if (key == hd::WindowKey::Menus) continue; // F10 opens the menus themselves
            const QList<QKeySequence> keys = hd::window_keys(key);
            bool found = false;
            for (const auto& [top, a] : listed)
                found = found || (a->shortcuts() == keys && !a->text().isEmpty());
            QVERIFY2(found, qPrintable(keys.first().toString() + " is in no menu"));
        }
        // The Panel menu lists every way of opening a panel, in the kinds' order.
        QMenu* panel = menu_named(shown.window, "panelMenu");
        QVERIFY(panel);
        QStringList expected, shown_texts;
        for (const hd::PanelOffer& o : hd::panel_offers())
            expected << o.menu;
        for (QAction* a : panel->actions())
            if (!a->isSeparator() && expected.contains(a->text())) shown_texts << a->text();
        QCOMPARE(shown_texts, expected);
        for (const char* name : {"Terminal", "Chat", "Agents", "Files", "SSH Host…", "Browser",
                                 "Android Device", "Project Settings", "Profiler"})
            QVERIFY2(expected.contains(name), name);
        // "New Project…" shows its key.
        QAction* create = shown.window.window_action_of("newProject");
        QCOMPARE(create->text(), QString("New Project…"));
        QCOMPARE(create->shortcut(), hd::window_keys(hd::WindowKey::NewProject).first());
    }

    void f10_opens_the_first_menu() {
        Sandbox box;
        Shown shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTRY_COMPARE(shown.ws()->terminals().count(), 1);
        // From inside a terminal too: F10 is the window's, as in the desktop's own terminals.
        hd::Terminal* terminal = shown.ws()->terminals().panels()[0]->terminal();
        terminal->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
        QTest::keyClick(terminal, Qt::Key_F10);
        QMenu* file = menu_named(shown.window, "fileMenu");
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(file));
        QVERIFY(file->activeAction());
        QCOMPARE(file->activeAction()->text(), QString("New Project…"));
        // Escape closes it and the keys are the terminal's again.
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // (Without a window manager the offscreen desktop leaves the closed menu active: the
        // window is activated again, as a desktop does by itself.)
        shown.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(terminal));
    }

    void alt_and_a_letter_opens_its_menu() {
        Sandbox box;
        Shown shown(box);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QTRY_COMPARE(shown.ws()->terminals().count(), 1);
        // Where the keys are not a terminal's (a terminal keeps Alt+letter for its shell).
        QWidget* list = shown.window.sidebar();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QTest::keyClick(list, Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(),
                     static_cast<QWidget*>(menu_named(shown.window, "panelMenu")));
        // Enter on the first entry opens a terminal.
        QMenu* panel = menu_named(shown.window, "panelMenu");
        if (!panel->activeAction()) QTest::keyClick(panel, Qt::Key_Down);
        QCOMPARE(panel->activeAction()->text(), QString("Terminal"));
        QTest::keyClick(panel, Qt::Key_Return);
        QTRY_COMPARE(shown.ws()->terminals().count(), 2);
    }
};

HD_TEST_MAIN(WindowMenusTest)
#include "tst_window_menus.moc"
