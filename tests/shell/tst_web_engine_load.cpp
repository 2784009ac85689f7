// The web engine is loaded when the first web view is made, not before: the real program with a
// painted terminal has neither Qt WebEngine nor a GL driver in its memory map, and a browser
// panel or a web terminal then loads the module and works. What the module makes is one of the
// program's own classes (qobject_cast, signals), and a module that cannot be loaded leaves a
// working program that says why.
#include "base/config.h"
#include "base/live_session.h"
#include "base/web_engine_loader.h"
#include "device/browser_address.h"
#include "device/browser_view.h"
#include "terminal/terminal.h"
#include "terminal/terminal_factory.h"
#include "tests/support/http_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_main.h"
#include "tests/support/web_sandbox.h"
#include "tests/terminal/terminal_screen.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>
#include <QtTest>
#include <csignal>

using namespace hd;
using hd::test::HttpServer;
using hd::test::ProgramRun;
using hd::test::screen_of;

namespace {

constexpr int WAIT_MS = 90000; // a start of the program and its web engine on a loaded machine

// What the web engine brings along: the module, the engine, Qt Quick, and the GL driver's LLVM.
const QStringList WEB_LIBRARIES = {QStringLiteral("libhd_web_engine.so"),
                                   QStringLiteral("libQt6WebEngineCore"), QStringLiteral("libQt6Quick.so"),
                                   QStringLiteral("libLLVM")};
// What an idle window of painted terminals has no use for: the device mirror's decoder (opened
// with the first mirror), the credential store's library (with the first secret), image format
// plugins (with the first picture file read), the phones' WebRTC module with GStreamer, libnice
// and GIO (with the first phone's video or data channel), libssh (with the first SSH connection),
// a CJK font (no label of the window needs one), and Qt's SVG library with its icon plugin (the
// window's icon is drawn).
const QStringList IDLE_UNUSED_LIBRARIES = {
    QStringLiteral("libavcodec.so"), QStringLiteral("libswscale.so"),    QStringLiteral("libx264"),
    QStringLiteral("libx265"),       QStringLiteral("libsecret-1.so"),   QStringLiteral("imageformats/"),
    QStringLiteral("libhd_rtc.so"),  QStringLiteral("libgstreamer-1.0"), QStringLiteral("libnice.so"),
    QStringLiteral("libgio-2.0.so"), QStringLiteral("libssh.so"),        QStringLiteral("CJK"),
    QStringLiteral("libQt6Svg.so"),  QStringLiteral("iconengines/")};

QStringList mapped_of(qint64 pid, const QStringList& names) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(no maps)")};
    const QString text = QString::fromLocal8Bit(maps.readAll());
    QStringList out;
    for (const QString& name : names)
        if (text.contains(name)) out << name;
    return out;
}

QString file_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The program's children (its terminals' shells).
QList<qint64> children_of(qint64 pid) {
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid …: the name may hold spaces and brackets, so read after the last ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid) out << child;
    }
    return out;
}

// A project whose layout is one terminal.
QString one_terminal_project(test::Sandbox& box) {
    const QString project = box.make_folder("proj");
    QDir().mkpath(project + QStringLiteral("/.harrowdeck"));
    QFile layout(project + QStringLiteral("/.harrowdeck/workspace.json"));
    if (!layout.open(QIODevice::WriteOnly)) return {};
    layout.write(R"({"version": 1, "name": "proj", "color_index": 0, "layout": {"t": "groups", "active": 0,
 "groups": [{"name": "Main", "commands": [], "columns": [{"w": 900, "sizes": [0], "panels": [{"kind": "terminal",
 "title": "one", "claude": false, "terminal_id": "0badc0de"}]}]}]}})");
    return project;
}

quint16 free_control_port() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return save_setting(CONTROL_PORT, Json(int(port))) ? port : 0;
}

bool open_in(ProgramRun& run, quint16 port, const QString& address) {
    return test::open_in_program(run, port, address, WAIT_MS);
}

} // namespace

class WebEngineLoadTest : public QObject {
    Q_OBJECT
  private slots:
    // In this test process: painted terminals do not open the module; the first web terminal
    // does, and it is the program's Terminal, its signals heard here.
    void a_web_terminal_loads_the_module_and_is_a_terminal_of_the_program() {
        test::Sandbox box;
        QVERIFY(!web_engine_loaded());
        QWidget window;
        window.resize(800, 400);
        auto* column = new QVBoxLayout(&window);
        TerminalArgs args;
        args.project_id = QStringLiteral("p1");
        args.project_name = QStringLiteral("demo");
        args.cwd = QDir::tempPath();
        args.ansi = 33;
        args.parent = &window;
        Terminal* painted = make_terminal(QStringLiteral("native"), args);
        QVERIFY(!web_engine_loaded());
        delete painted;

        Terminal* web = make_terminal(QStringLiteral("xterm"), args);
        QVERIFY2(web_engine_loaded(), qPrintable(web_engine_error()));
        QCOMPARE(web->metaObject()->className(), "hd::WebTerminal");
        // One Terminal meta-object: the module's class derives from the program's.
        QCOMPARE(web->metaObject()->superClass(), &Terminal::staticMetaObject);
        QCOMPARE(qobject_cast<Terminal*>(static_cast<QObject*>(web)), web);
        column->addWidget(web);
        QSignalSpy output(web, &Terminal::outputBytes);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(web->started(), WAIT_MS);
        web->send_command(QStringLiteral("echo from-the-$((6*7))-shell"));
        QTRY_VERIFY_WITH_TIMEOUT(screen_of(web, WAIT_MS).contains(QLatin1String("from-the-42-shell")),
                                 WAIT_MS);
        QVERIFY(!output.isEmpty());
        web->shutdown();
    }

    void a_browser_view_from_the_module_is_a_browser_view_of_the_program() {
        // No sandbox of its own: the browser profile made now lives as long as the process and
        // writes into its folder to the end, so it goes in the process's sandbox, which outlives it.
        HttpServer site;
        QVERIFY(site.ok());
        site.set_titled("/t", "Module page");
        QWidget window;
        window.resize(800, 500);
        auto* column = new QVBoxLayout(&window);
        BrowserView* view = make_browser_view(site.url("/t"), &window);
        QCOMPARE(qobject_cast<BrowserView*>(static_cast<QObject*>(view)), view);
        QVERIFY(view->address_bar());
        QSignalSpy titles(view, &BrowserView::titleChanged);
        column->addWidget(view);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(titles.contains(QVariantList{QStringLiteral("Module page")}), WAIT_MS);
        QCOMPARE(view->url(), site.url("/t"));
        view->stop();
    }

    // The real program: nothing of the web engine (nor any other library it has no use for yet)
    // while it shows a painted terminal; a page opened through the control port loads it, and the page is
    // fetched.
    void the_program_loads_the_web_engine_with_its_first_browser() {
        test::Sandbox box;
        const QString project = one_terminal_project(box);
        QVERIFY(!project.isEmpty());
        HttpServer site;
        QVERIFY(site.ok());
        site.set_titled("/page", "Page");
        QVERIFY(save_setting(browser::SEARCH_SERVICE_SETTING, to_json(site.url(""))));
        const quint16 port = free_control_port();
        QVERIFY(port);

        ProgramRun run({project});
        // The window is up and its terminal's shell runs.
        QVERIFY2(run.wait_until([&] { return !children_of(run.pid()).isEmpty(); }, WAIT_MS),
                 run.peek_stderr().constData());
        QCOMPARE(mapped_of(run.pid(), WEB_LIBRARIES), QStringList());
        QCOMPARE(mapped_of(run.pid(), IDLE_UNUSED_LIBRARIES), QStringList());

        QVERIFY2(open_in(run, port, site.url("/page")), run.peek_stderr().constData());
        QVERIFY2(run.wait_until([&] { return site.hits("/page") > 0; }, WAIT_MS),
                 run.peek_stderr().constData());
        const QStringList mapped = mapped_of(run.pid(), WEB_LIBRARIES);
        QVERIFY2(mapped.contains(QLatin1String("libhd_web_engine.so")), qPrintable(mapped.join(' ')));
        QVERIFY2(mapped.contains(QLatin1String("libQt6WebEngineCore")), qPrintable(mapped.join(' ')));
        run.signal(SIGTERM);
        const test::ProgramResult result = run.wait_for_exit(WAIT_MS);
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
    }

    // With the web renderer the terminal itself loads the module at start; its shell starts
    // only once the page reports ready.
    void the_programs_web_terminal_loads_the_module() {
        test::Sandbox box;
        const QString project = one_terminal_project(box);
        QProcessEnvironment env = test::program_environment();
        env.insert(QStringLiteral("HARROWDECK_RENDERER"), QStringLiteral("xterm"));
        ProgramRun run({project}, env);
        QVERIFY2(run.wait_until([&] { return !children_of(run.pid()).isEmpty(); }, WAIT_MS),
                 run.peek_stderr().constData());
        const QStringList mapped = mapped_of(run.pid(), WEB_LIBRARIES);
        QVERIFY2(mapped.contains(QLatin1String("libhd_web_engine.so")), qPrintable(mapped.join(' ')));
        QVERIFY(!run.peek_stderr().contains("could not be loaded"));
        run.signal(SIGTERM);
        QVERIFY(run.wait_for_exit(WAIT_MS).finished);
    }

    // A module that is missing, or is no library: the terminal is painted and its shell runs,
    // standard error says why, and a browser panel opened then does not bring the program down.
    void a_module_that_cannot_be_loaded_leaves_a_working_program_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("missing/libhd_web_engine.so")
                                 << QStringLiteral("was not found");
        QTest::newRow("not a library")
            << QStringLiteral("text/libhd_web_engine.so") << QStringLiteral("libhd_web_engine.so");
    }
    void a_module_that_cannot_be_loaded_leaves_a_working_program() {
        QFETCH(QString, module);
        QFETCH(QString, reason);
        test::Sandbox box;
        const QString project = one_terminal_project(box);
        const QString file = box.path(module);
        if (module.startsWith(QLatin1String("text/"))) {
            QDir().mkpath(QFileInfo(file).path());
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a library\n");
        }
        HttpServer site;
        QVERIFY(site.ok());
        site.set_titled("/page", "Page");
        const quint16 port = free_control_port();
        QVERIFY(port);
        QProcessEnvironment env = test::program_environment();
        env.insert(QStringLiteral("HARROWDECK_RENDERER"), QStringLiteral("xterm"));
        env.insert(QString::fromLatin1(WEB_ENGINE_VARIABLE), file);
        ProgramRun run({project}, env);
        QVERIFY2(run.wait_until([&] { return !children_of(run.pid()).isEmpty(); }, WAIT_MS),
                 run.peek_stderr().constData());
        QVERIFY2(run.wait_until([&] { return run.peek_stderr().contains("terminals are painted instead"); },
                                WAIT_MS),
                 run.peek_stderr().constData());
        const QByteArray err = run.peek_stderr();
        QVERIFY2(err.contains("the web engine could not be loaded"), err.constData());
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());

        QVERIFY2(open_in(run, port, site.url("/page")), run.peek_stderr().constData());
        // The panel is there, with its sentence in place of the page and the address kept: the
        // live session lists it. Nothing is fetched, and the program keeps running.
        QVERIFY2(run.wait_until([&] { return file_text(session_path(project)).contains(site.url("/page")); },
                                WAIT_MS),
                 run.peek_stderr().constData());
        QVERIFY(run.running());
        QCOMPARE(site.hits("/page"), 0);
        QCOMPARE(mapped_of(run.pid(), WEB_LIBRARIES), QStringList());
        run.signal(SIGTERM);
        const test::ProgramResult result = run.wait_for_exit(WAIT_MS);
        QVERIFY(result.finished);
        QCOMPARE(result.exit_code, 0);
    }
};

HD_TEST_MAIN(WebEngineLoadTest)
#include "tst_web_engine_load.moc"
