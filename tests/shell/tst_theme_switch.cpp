// A theme switch in a window with every kind of panel open: each one takes the new colours,
// nothing crashes, and the choice is saved.
#include "base/config.h"
#include "base/docking.h"
#include "base/palette.h"
#include "base/themes.h"
#include "chat/chat_input.h"
#include "chat/chat_panel.h"
#include "chat/chat_view.h"
#include "device/browser_address.h"
#include "device/browser_view.h"
#include "shell/main_window.h"
#include "shell/panel_kinds/browser.h"
#include "shell/panel_kinds/kept.h"
#include "shell/project_workspace.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_panel.h"
#include "tests/chat/chat_view_parts.h"
#include "tests/shell/note_panel.h"
#include "tests/shell/window_options.h"
#include "tests/support/dock_panel_parts.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

using hd::Json;
using hd::MainWindow;
using hd::test::quiet_window_options;
using hd::test::Sandbox;

namespace {} // namespace

class ThemeSwitchTest : public QObject {
    Q_OBJECT
  private slots:
    // The browser's one profile lives as long as the process and writes into its folder until
    // the very end: made now (with a first view), it sits in the process's own sandbox, which outlives it,
    // rather than in the first case's, which is removed while the profile still writes into it.
    void initTestCase() { delete hd::make_browser_view(); }
    void every_open_panel_takes_every_theme() {
        Sandbox box;
        QVERIFY(hd::save_setting(hd::browser::SEARCH_SERVICE_SETTING,
                                 hd::to_json(QStringLiteral("http://127.0.0.1:9"))));
        const QString folder = box.path("proj");
        QDir().mkpath(folder);
        MainWindow w(quiet_window_options());
        w.resize(1400, 880);
        const hd::Project p = w.add_project(QFileInfo(folder).canonicalFilePath());
        hd::ProjectWorkspace* ws = w.workspace(p.id);
        QVERIFY(ws);
        QCOMPARE(ws->terminals().count(), 1);
        hd::BrowserPanel* browser = ws->new_browser(QStringLiteral("http://127.0.0.1:9/docs"));
        std::vector<hd::KeptPanel*> kept;
        for (const hd::KeptKind& k : hd::kept_kinds()) {
            auto* panel = new hd::KeptPanel(Json{{"kind", k.kind}}, p.hex());
            ws->place_panel(panel);
            kept.push_back(panel);
        }
        hd::ChatPanel* chat = ws->new_chat();
        auto* note = new hd::test::NotePanel(QStringLiteral("a note"), p.hex());
        ws->place_panel(note);
        note->restyle();
        hd::Terminal* terminal = ws->terminals().panels()[0]->terminal();
        terminal->resize(500, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(int(ws->all_panels().size()), 4 + int(hd::kept_kinds().size()));

        const QStringList names = hd::themes::theme_names();
        QCOMPARE(names.size(), 10);
        for (const QString& name : names) {
            w.set_theme(name);
            const hd::themes::Theme& t = hd::themes::get(name);
            QCOMPARE(hd::themes::current_name(), name);
            QCOMPARE(hd::load_setting_string(hd::THEME_SETTING), name);
            const hd::Colors& c = hd::colors();
            QCOMPARE(c.SURFACE_CHROME, t.chrome);
            QVERIFY2(w.styleSheet().contains(t.chrome), qPrintable(name));
            auto* header = ws->findChild<QFrame*>(QStringLiteral("workspaceHeader"));
            QVERIFY(header && header->styleSheet().contains(t.chrome));
            for (hd::DockPanel* panel : ws->all_panels())
                QVERIFY2(hd::test::panel_strip(*panel)->styleSheet().contains(t.chrome),
                         qPrintable(name + ": " + panel->kind()));
            QVERIFY2(browser->web()->address_bar()->styleSheet().contains(t.terminal_background()),
                     qPrintable(name));
            QVERIFY(browser->web()->address_bar()->styleSheet().contains(t.chrome_text()));
            for (hd::KeptPanel* panel : kept)
                QVERIFY2(
                    panel->findChild<QLabel*>(QStringLiteral("keptNote"))->styleSheet().contains(t.muted),
                    qPrintable(name));
            QVERIFY2(hd::test::chat_input(*chat->view())->styleSheet().contains(t.chrome), qPrintable(name));
            // The terminal paints its ground in the theme's own background.
            const QImage shot = terminal->grab().toImage();
            QCOMPARE(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(t.terminal_background()));
        }
        // The last choice is what the next start applies.
        QCOMPARE(hd::themes::load_saved_name(), names.last());
        w.set_theme(QStringLiteral("One Dark"));
        w.close();
    }
};

HD_TEST_MAIN(ThemeSwitchTest)
#include "tst_theme_switch.moc"
