// The real program on a real X server with its home and project on a small disk that fills as it
// starts, a browser panel open and drawing: it stays up, says why each save failed, quits cleanly,
// and starts again in that home. Nothing the program or its libraries map from that disk (a GL
// shader cache's index was one) may kill it with SIGBUS.
#include "tests/support/http_server.h"
#include "tests/support/program_runner.h"
#include "tests/support/program_state.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_main.h"
#include "tests/support/xvfb_server.h"

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>

using hd::Json;
using namespace hd::test;

namespace {

constexpr int WAIT_MS = 120000; // a start of the program and its web engine on a loaded machine

quint16 free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The page's own colour, looked for on the screen.
const QColor PAGE_COLOUR(0x1a, 0x8f, 0x4c);

// A page that keeps drawing, and says so once it has drawn a few frames.
QString drawing_page() {
    return QStringLiteral(
        "<html><head><title>Drawing</title><style>"
        "body { background: #1a8f4c; margin: 0; }"
        "@keyframes turn { to { transform: rotate(360deg); } }"
        "div { width: 160px; height: 160px; margin: 40px; border-radius: 24px; filter: blur(2px);"
        " background: linear-gradient(#f0a, #0af); animation: turn 1s linear infinite; }"
        "</style></head><body><div></div><script>"
        "let frames = 0;"
        "function frame() { if (++frames == 10) fetch('/drawn'); requestAnimationFrame(frame); }"
        "requestAnimationFrame(frame);"
        "</script></body></html>");
}

// One group: a browser panel over a terminal.
Json browser_groups(const QString& url) {
    const Json browser = Json{{"kind", "browser"}, {"url", url.toStdString()}};
    return Json::array(
        {group_entry("Main", Json::array({column_entry({browser, terminal_entry("a", "a0000001")}, 1000)}))});
}

// Whether the screen shows the page's colour: the window drew the web view's frames.
bool screen_shows_page(const QString& display, const QString& shot) {
    QFile::remove(shot);
    run_tool(display, QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    const QImage image(shot);
    if (image.isNull()) return false;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            if (image.pixelColor(x, y) == PAGE_COLOUR) return true;
    return false;
}

} // namespace

class FullDiskProgramTest : public QObject {
    Q_OBJECT
  private slots:
    void a_filling_disk_with_a_browser_panel_open() {
        XvfbServer x;
        if (!x.ok()) QSKIP("Xvfb is not available");
        ProgramHome home;
        SmallDisk disk(home.root() + "/disk", 64 * 1024);
        HD_REQUIRE_SMALL_DISK(disk);
        HttpServer site;
        QVERIFY(site.ok());
        site.set_page("/page", drawing_page());
        site.set_page("/next", drawing_page());
        site.set_titled("/drawn", "Drawn");

        // Home, configuration, caches and the project all on the small disk, nothing cached yet.
        const QString root = disk.path();
        const QString project = root + "/home/proj";
        QVERIFY(QDir().mkpath(project));
        QVERIFY(write_text(workspace_file(project), QByteArray::fromStdString(hd::dump_json(workspace_state(
                                                        "proj", 0, browser_groups(site.url("/page")))))));
        QProcessEnvironment env = home.environment();
        env.insert("HOME", root + "/home");
        env.insert("XDG_CONFIG_HOME", root + "/home/.config");
        env.insert("XDG_CACHE_HOME", root + "/home/.cache");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        // The GL caches as a user has them.
        for (const char* name :
             {"MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE", "QT_DISABLE_SHADER_DISK_CACHE"})
            env.remove(QString::fromLatin1(name));
        const quint16 port = free_port();
        QVERIFY(write_text(root + "/home/.config/harrowdeck/settings.json",
                           QByteArray::fromStdString(hd::dump_json(Json{{"browser_control_port", port}}))));
        // Room for the lock and the first folders only: the start itself fills the disk.
        QVERIFY(disk.fill(400));

        QTemporaryDir shots;
        const QString shot = shots.filePath("screen.png");
        for (int start = 0; start < 2; ++start) {
            // What the first run freed as it quit (its lock, its live session entry) is taken
            // again: the second start finds the disk as full as the first did.
            if (start == 1) QVERIFY(disk.fill(400));
            const int drawn_before = site.hits("/drawn");
            ProgramRun run({project}, env);
            // The program's own lines only: the web engine's start-up report would fill the
            // failure message, which the test library cuts at a thousand characters.
            auto story = [&] {
                QByteArray out = QByteArray("start ") + QByteArray::number(start) +
                                 (run.running() ? " running" : " gone") + "\n";
                for (const QByteArray& line : run.peek_stderr().split('\n'))
                    if (line.startsWith("harrowdeck") || line.startsWith("Harrowdeck")) out += line + "\n";
                return out;
            };
            const auto up_and = [&](const std::function<bool()>& condition) {
                return run.wait_until([&] { return !run.running() || condition(); }, WAIT_MS) &&
                       run.running();
            };
            QVERIFY2(up_and([&] { return site.hits("/drawn") > drawn_before; }), story().constData());
            QVERIFY2(up_and([&] { return screen_shows_page(x.display(), shot); }), story().constData());
            // What the start left free is taken too (how much the start itself wrote depends on
            // what the web engine had cached), so the next save is sure to meet a full disk.
            QVERIFY(disk.fill(0));
            // Another page in the panel: a change of the layout to save now that the disk is full.
            QVERIFY2(open_in_program(run, port, site.url("/next"), WAIT_MS), story().constData());
            QVERIFY2(up_and([&] { return site.hits("/next") > start; }), story().constData());
            // Each failing save said why.
            QVERIFY2(up_and([&] {
                         const QString err = QString::fromLocal8Bit(run.peek_stderr());
                         return err.contains("The layout of " + project + " could not be saved") &&
                                err.contains(
                                    "could not be saved to " + root +
                                    "/home/.config/harrowdeck/session.json: No space left on device");
                     }),
                     story().constData());
            for (const QString& line : QString::fromLocal8Bit(run.peek_stderr()).split('\n'))
                if (line.contains("could not be saved"))
                    QVERIFY2(line.contains("No space left on device"), qPrintable(line));
            run.signal(SIGTERM);
            const ProgramResult result = run.wait_for_exit(WAIT_MS);
            QVERIFY2(
                result.finished && !result.crashed && result.exit_code == 0,
                (QByteArray("exit ") + QByteArray::number(result.exit_code) + "\n" + result.err).constData());
        }
    }
};

HD_TEST_MAIN(FullDiskProgramTest)
#include "tst_full_disk_program.moc"
