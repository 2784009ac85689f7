// The terminal renderer saved in the application session takes effect at the next start: the
// restored panes (and new ones) are drawn by that renderer, run their shells, and the choice is
// saved again; the renderer variable pins it over the saved one.
#include "base/config.h"
#include "base/json_io.h"
#include "base/session.h"
#include "shell/main_window.h"
#include "shell/project_workspace.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_panel.h"
#include "terminal/web_terminal/web_terminal.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "tests/terminal/terminal_screen.h"

#include <QFile>
#include <QMenu>
#include <QtTest>
#include <memory>

using hd::Json;
using hd::MainWindow;
using hd::test::quiet_window_options;
using hd::test::Sandbox;
using hd::test::screen_of;

namespace {

// An upper bound for polling, not a fixed delay: the waits end as soon as their condition holds.
constexpr int WAIT_MS = 30000;

// Qt wants this attribute set before the application object is created. Initialising a global runs
// the lambda ahead of main, and the bool exists only to make that happen.
const bool shared_contexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Rewrites the saved session's renderer, as a user (or an older copy of the program) would.
bool set_saved_renderer(const QString& renderer) {
    QFile f(hd::session_file());
    if (!f.open(QIODevice::ReadOnly)) return false;
    auto session = hd::try_parse_json(f.readAll().toStdString());
    // Closed here because the same QFile is opened again below for writing, and opening an already
    // open file fails.
    f.close();
    // Checked before the file is opened for writing, so a session that cannot be parsed is left as
    // it was.
    if (!session || !session->is_object()) return false;
    (*session)["renderer"] = renderer.toStdString();
    // The whole document is written back with one key changed. The old text is cut first, or a
    // shorter document would leave the old tail behind it.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(QByteArray::fromStdString(hd::dump_json(*session)));
    return true;
}

// Reads the file afresh on each call instead of asking the program, so the tests see what really
// reached the disk. A file that cannot be opened or parsed, or has no renderer key, gives an empty
// string.
QString saved_renderer() {
    QFile f(hd::session_file());
    if (!f.open(QIODevice::ReadOnly)) return {};
    auto session = hd::try_parse_json(f.readAll().toStdString());
    return session ? QString::fromStdString(session->value("renderer", std::string())) : QString();
}

} // namespace

class RendererSwitchTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the tests, so the panes start a known shell that understands the command
    // sent further down.
    void initTestCase() { qputenv("SHELL", "/bin/bash"); }

    // Each inner block stands for one run of the program: the window is destroyed at its end, and
    // only then is the session file edited for the next start.
    void saved_renderer_applies_at_the_next_start() {
        Sandbox box;
        // Either variable could be set on the machine running the tests and would pin the
        // renderer, so both are cleared before the configuration is loaded again.
        box.set_env("HARROWDECK_RENDERER", std::nullopt);
        box.set_env("VELTRO_RENDERER", std::nullopt);
        hd::load_config();
        const QString folder = box.make_folder("proj");
        {
            MainWindow w(quiet_window_options());
            w.add_project(folder);
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            QVERIFY(qobject_cast<hd::NativeTerminal*>(ws->terminals().active_terminal()));
            w.save();
        }
        QCOMPARE(saved_renderer(), QString("native"));
        QVERIFY(set_saved_renderer("xterm"));
        {
            MainWindow w(quiet_window_options());
            // Constructing the window is enough to take up the saved choice; nothing has been
            // shown or added yet.
            QCOMPARE(hd::get_renderer(), QString("xterm"));
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            // No project is added in this run, so the project and its single pane both come from
            // the session file.
            QCOMPARE(ws->terminals().count(), 1);
            auto* restored = qobject_cast<hd::WebTerminal*>(ws->terminals().panels()[0]->terminal());
            QVERIFY(restored);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // The page's shell runs, in the project's folder.
            QTRY_VERIFY_WITH_TIMEOUT(restored->shell_pid().has_value(), WAIT_MS);
            // The shell has to work this out. The typed line, which also appears on the screen,
            // contains $((6*7)) and not 42, so only real output can match.
            restored->send_command(QStringLiteral("echo IN:$(pwd):$((6*7))"));
            QTRY_VERIFY2_WITH_TIMEOUT(
                screen_of(restored, WAIT_MS).contains(QStringLiteral("IN:%1:42").arg(folder)),
                qPrintable(screen_of(restored, WAIT_MS)), WAIT_MS);
            // A pane opened now is a web one too, and the choice is saved again.
            QVERIFY(qobject_cast<hd::WebTerminal*>(ws->terminals().new_terminal(false)));
            w.save();
        }
        QCOMPARE(saved_renderer(), QString("xterm"));
        QVERIFY(set_saved_renderer("native"));
        {
            MainWindow w(quiet_window_options());
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            // Makes sure the loop below has something to check; with no panes it would pass
            // without testing anything.
            QVERIFY(ws->terminals().count() >= 1);
            for (hd::TerminalPanel* p : ws->terminals().panels())
                QVERIFY(qobject_cast<hd::NativeTerminal*>(p->terminal()));
        }
        // The variable wins over the saved choice for its run, and only for that run.
        QVERIFY(set_saved_renderer("native"));
        box.set_env("HARROWDECK_RENDERER", QByteArray("xterm"));
        // The variable is taken up when the configuration is loaded, so each change to it is
        // followed by a reload.
        hd::load_config();
        {
            MainWindow w(quiet_window_options());
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            for (hd::TerminalPanel* p : ws->terminals().panels())
                QVERIFY(qobject_cast<hd::WebTerminal*>(p->terminal()));
            // Saving while the variable is in force must write the user's own choice, native, and
            // not the xterm it imposes.
            w.save();
            QCOMPARE(saved_renderer(), QString("native"));
        }
        // Read again once the window is gone, so that a save made while closing would be caught
        // too.
        QCOMPARE(saved_renderer(), QString("native"));
        box.set_env("HARROWDECK_RENDERER", std::nullopt);
        hd::load_config();
        {
            MainWindow w(quiet_window_options());
            hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
            for (hd::TerminalPanel* p : ws->terminals().panels())
                QVERIFY(qobject_cast<hd::NativeTerminal*>(p->terminal()));
        }
    }

    void the_menu_chooses_the_renderer_of_new_terminals() {
        Sandbox box;
        box.set_env("HARROWDECK_RENDERER", std::nullopt);
        box.set_env("VELTRO_RENDERER", std::nullopt);
        hd::load_config();
        MainWindow w(quiet_window_options());
        w.add_project(box.make_folder("proj"));
        hd::ProjectWorkspace* ws = w.workspace(w.project_ids()[0]);
        QMenu* menu = w.findChild<QMenu*>("rendererMenu");
        QVERIFY(menu);
        // Emits aboutToShow so the entries and check marks are brought up to date without opening
        // the menu. It looks the action up anew each time, by its data and not its label, because
        // a refresh may replace the actions. No match gives nullptr.
        auto choice = [menu](const QString& renderer) -> QAction* {
            emit menu->aboutToShow();
            for (QAction* a : menu->actions())
                if (a->data().toString() == renderer) return a;
            return nullptr;
        };
        QVERIFY(choice("native") && choice("native")->isChecked());
        QVERIFY(!choice("xterm")->isChecked());
        choice("xterm")->trigger();
        // Both the running program and the session file change on the trigger itself; the test
        // never calls save().
        QCOMPARE(hd::get_renderer(), QString("xterm"));
        QCOMPARE(saved_renderer(), QString("xterm"));
        QVERIFY(choice("xterm")->isChecked());
        // The open pane keeps its renderer; a new one gets the chosen one.
        QVERIFY(qobject_cast<hd::NativeTerminal*>(ws->terminals().panels()[0]->terminal()));
        QVERIFY(qobject_cast<hd::WebTerminal*>(ws->terminals().new_terminal(false)));
        choice("native")->trigger();
        QCOMPARE(saved_renderer(), QString("native"));
        QVERIFY(qobject_cast<hd::NativeTerminal*>(ws->terminals().new_terminal(false)));
    }
};

HD_TEST_MAIN(RendererSwitchTest)
#include "tst_renderer_switch.moc"
