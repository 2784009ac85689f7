// The dev-server offer bar: a real server started in a real shell is found and offered, and the
// bar's placement, looks, life and the user's answers (open, dismiss, stop offering).
#include "base/config.h"
#include "base/docking.h"
#include "base/palette.h"
#include "terminal/dev_server.h"
#include "terminal/dev_server_offer.h"
#include "terminal/terminal_panel.h"
#include "tests/support/test_main.h"
#include "tests/terminal/panel_fixture.h"
#include "tests/terminal/terminal_panel_parts.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace hd;
using namespace hd::test;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 20000;
const QString ACCENT = QStringLiteral("#a78bfa");

// A plain widget standing in for the terminal the bar floats over.
struct Host {
    std::unique_ptr<QWidget> terminal = std::make_unique<QWidget>();
    DevServerOffer* bar = nullptr;
    explicit Host(int width, int life_ms = dev_server::OFFER_LIFE_MS) {
        bar = new DevServerOffer(terminal.get(), life_ms);
        terminal->resize(width, 300);
        terminal->show();
    }
};

QMenu* open_context_menu(DevServerOffer* bar) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), bar->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(bar, &e);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->parent() == bar && m->isVisible()) return m;
    return nullptr;
}

// A terminal panel with a real bash in a shown window.
struct PanelWindow {
    QWidget window;
    NativeTerminal* term = nullptr;
    TerminalPanel* panel = nullptr;
    PanelWindow() {
        qputenv("SHELL", "/bin/bash");
        auto* layout = new QVBoxLayout(&window);
        auto* area = new DockArea(ACCENT);
        layout->addWidget(area);
        term = new NativeTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(), 141, 13,
                                  std::nullopt, nullptr, QStringLiteral("00c0ffee"));
        panel = new TerminalPanel(term, QStringLiteral("zsh 1"), ACCENT, QStringLiteral("demo"));
        area->add_panel(panel);
        window.resize(1200, 600);
        window.show();
    }
};

} // namespace

class TestDevServerOffer : public QObject {
    Q_OBJECT

  private slots:
    void init() { set_dev_server_offers_enabled(true); }

    void real_server_in_a_shell_is_found_offered_and_opened() {
        PanelWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        NativeTerminal* term = w.term;
        TerminalPanel* panel = w.panel;
        QWidget& window = w.window;
        QSignalSpy found(panel, &TerminalPanel::devServerFound);
        QSignalSpy wanted(panel, &TerminalPanel::webUrlRequested);
        // Python's own server, on a port the system picks, bound to loopback only.
        term->send_command(QStringLiteral("python3 -m http.server 0 --bind 127.0.0.1"));
        QVERIFY2(QTest::qWaitFor([&] { return found.count() > 0; }, WAIT_MS), qPrintable(screen_of(*term)));
        QCOMPARE(found[0][0].value<TerminalPanel*>(), panel);
        const QString url = found[0][1].toString();
        // "(http://127.0.0.1:PORT/) ..." loses its closing parenthesis, keeps its slash.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d{2,5}/$")).match(url).hasMatch(),
            qPrintable(url));
        QVERIFY(!dev_offer(*panel)->isVisible()); // the workspace decides whether to offer

        panel->offer_url(url);
        DevServerOffer* bar = dev_offer(*panel);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->label()->text(), QStringLiteral("Dev server on ") + url.mid(7).chopped(1));
        QCOMPARE(bar->toolTip(), url);
        QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(bar->geometry().right(), term->width() - 12 - 1);
        QCOMPARE(bar->y(), 10);
        // The terminal narrows: the bar is placed again.
        window.resize(700, 600);
        QVERIFY(QTest::qWaitFor([&] { return bar->geometry().right() == term->width() - 13; }, WAIT_MS));

        QTest::mouseClick(bar->open_button(), Qt::LeftButton);
        QCOMPARE(wanted.count(), 1);
        QCOMPARE(wanted[0][0].toString(), url);
        QVERIFY(!bar->isVisible());
        term->write(QStringLiteral("\x03")); // stop the server
        panel->shutdown();
    }

    void a_flood_is_never_held_up_by_the_window() {
        // The watcher looks at the output where it is read: a window that takes no events meanwhile
        // does not stop the shell's output (reading used to wait once 4 MB were kept for it).
        PanelWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        NativeTerminal* term = w.term;
        TerminalPanel* panel = w.panel;
        QVERIFY(QTest::qWaitFor([&] { return term->shell_pid().has_value(); }, WAIT_MS));
        QSignalSpy found(panel, &TerminalPanel::devServerFound);
        // About 6.9 MB, then a line the screen model shows only if every byte before it was read.
        term->send_command(QStringLiteral("clear; seq 1 1000000; echo FLOOD_$((3*3))"));
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        while (!seen && clock.elapsed() < 60000) {
            seen = screen_of(*term).contains(QLatin1String("FLOOD_9")); // takes no output
            if (!seen) QThread::yieldCurrentThread();
        }
        QVERIFY(seen);
        // An address printed afterwards is still found.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        term->send_command(QStringLiteral("echo ready at http://127.0.0.1:%1/").arg(server.serverPort()));
        QVERIFY2(QTest::qWaitFor([&] { return found.count() > 0; }, WAIT_MS), qPrintable(screen_of(*term)));
        QCOMPARE(found[0][1].toString(), QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        panel->shutdown();
    }

    void dismiss_life_and_replacement() {
        Host h(900, 300);
        QSignalSpy accepted(h.bar, &DevServerOffer::accepted);
        h.bar->offer(QStringLiteral("http://localhost:5173/"), ACCENT);
        QVERIFY(h.bar->isVisible());
        QCOMPARE(h.bar->close_button()->toolTip(),
                 QStringLiteral("Dismiss — right-click to stop offering these"));
        QTest::mouseClick(h.bar->close_button(), Qt::LeftButton);
        QVERIFY(!h.bar->isVisible());
        QCOMPARE(accepted.count(), 0);
        // A second offer replaces the first; the bar then goes by itself.
        h.bar->offer(QStringLiteral("http://localhost:5173/"), ACCENT);
        h.bar->offer(QStringLiteral("https://0.0.0.0:8443/x"), ACCENT);
        QCOMPARE(h.bar->url(), QStringLiteral("https://0.0.0.0:8443/x"));
        QCOMPARE(h.bar->label()->text(), QStringLiteral("Dev server on 0.0.0.0:8443"));
        QVERIFY(QTest::qWaitFor([&] { return !h.bar->isVisible(); }, WAIT_MS));
        QCOMPARE(accepted.count(), 0);
    }

    void stop_offering_from_the_right_click_menu() {
        Host h(900);
        h.bar->offer(QStringLiteral("http://localhost:3000"), ACCENT);
        QMenu* menu = open_context_menu(h.bar);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QAction* stop = menu->actions().first();
        QCOMPARE(stop->text(), QStringLiteral("Stop offering dev servers"));
        QCOMPARE(stop->toolTip(), QStringLiteral("Turn back on from any terminal's saved-commands menu"));
        stop->trigger();
        menu->close();
        QVERIFY(!dev_server_offers_enabled());
        QVERIFY(!h.bar->isVisible());
    }

    void narrow_pane_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("label"); // "full", "cut" or "none"
        QTest::newRow("room enough") << 900 << QStringLiteral("full");
        QTest::newRow("label cut") << 280 << QStringLiteral("cut");
        QTest::newRow("no label") << 190 << QStringLiteral("none");
    }
    void narrow_pane() {
        QFETCH(int, width);
        QFETCH(QString, label);
        Host h(width);
        h.bar->offer(QStringLiteral("http://localhost:51730/"), ACCENT);
        const QString full = QStringLiteral("Dev server on localhost:51730");
        if (label == QLatin1String("full")) {
            QCOMPARE(h.bar->label()->text(), full);
        } else if (label == QLatin1String("cut")) {
            QVERIFY(h.bar->label()->isVisible());
            QVERIFY(h.bar->label()->text().endsWith(QStringLiteral("…")));
            QVERIFY(h.bar->width() <= width - 24);
        } else {
            QVERIFY(h.bar->label()->isHidden());
        }
        // The buttons stay inside the pane.
        const QRect close(h.bar->close_button()->mapTo(h.terminal.get(), QPoint()),
                          h.bar->close_button()->size());
        const QRect open(h.bar->open_button()->mapTo(h.terminal.get(), QPoint()),
                         h.bar->open_button()->size());
        QVERIFY2(close.right() < width && open.left() >= 0,
                 qPrintable(QStringLiteral("%1 %2").arg(open.left()).arg(close.right())));
        QCOMPARE(h.bar->y(), 10);
        QVERIFY(h.bar->x() >= 6);
    }

    void colours_follow_the_accent() {
        Host h(900);
        h.bar->offer(QStringLiteral("http://localhost:3000"), ACCENT);
        QVERIFY(h.bar->styleSheet().contains(ACCENT));
        QVERIFY(h.bar->styleSheet().contains(colors().SURFACE_CHROME));
        h.bar->restyle(QStringLiteral("#fb7185"));
        QVERIFY(h.bar->styleSheet().contains(QStringLiteral("#fb7185")));
        QVERIFY(!h.bar->styleSheet().contains(ACCENT));
    }
};

HD_TEST_MAIN(TestDevServerOffer)
#include "tst_dev_server_offer.moc"
