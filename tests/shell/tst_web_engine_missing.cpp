// Where the web engine module cannot be loaded, a browser panel says why in place of its page and
// keeps its address (so the layout is saved as it was), and a web terminal is painted instead.
#include "base/web_engine_loader.h"
#include "device/browser_view.h"
#include "shell/panel_kinds/browser.h"
#include "terminal/native_terminal.h"
#include "terminal/terminal_factory.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

using namespace hd;

namespace {

const QString NOWHERE = QStringLiteral("/nonexistent/harrowdeck/libhd_web_engine.so");

// Before anything asks for the module.
const bool pointed_nowhere = [] {
    qputenv(WEB_ENGINE_VARIABLE, NOWHERE.toLocal8Bit());
    return true;
}();

} // namespace

class WebEngineMissingTest : public QObject {
    Q_OBJECT
  private slots:
    void a_browser_panel_says_why_and_keeps_its_address() {
        BrowserPanel panel(QStringLiteral("#ff8800"), QStringLiteral("http://127.0.0.1:9/docs"));
        QVERIFY(!web_engine_loaded());
        QVERIFY(panel.web());
        QVERIFY(!panel.web()->address_bar());
        QLabel* note = nullptr;
        for (QLabel* label : panel.web()->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("The browser could not be loaded: "))) note = label;
        QVERIFY(note);
        QVERIFY2(note->text().contains(NOWHERE), qPrintable(note->text()));
        QCOMPARE(panel.web()->url(), QStringLiteral("http://127.0.0.1:9/docs"));
        QCOMPARE(json_string(panel.serialize(), "url"), QStringLiteral("http://127.0.0.1:9/docs"));
        // An address sent to the panel later is kept too, and saved.
        QSignalSpy changed(&panel, &BrowserPanel::changed);
        panel.web()->load(QStringLiteral("http://127.0.0.1:9/other"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(json_string(panel.serialize(), "url"), QStringLiteral("http://127.0.0.1:9/other"));
        panel.restyle();
        panel.web()->focus_bar();
        panel.shutdown();
    }

    void a_web_terminal_is_painted_instead() {
        TerminalArgs args;
        args.project_id = QStringLiteral("p1");
        args.project_name = QStringLiteral("demo");
        args.cwd = QDir::tempPath();
        std::unique_ptr<Terminal> term(make_terminal(QStringLiteral("xterm"), args));
        QVERIFY(qobject_cast<NativeTerminal*>(term.get()));
        QVERIFY(!web_terminal_available());
        QVERIFY(web_engine_error().contains(QLatin1String("was not found")));
    }
};

HD_TEST_MAIN(WebEngineMissingTest)
#include "tst_web_engine_missing.moc"
