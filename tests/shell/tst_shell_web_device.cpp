// The main window hands the web-device variable to every shell the terminals start: set while the
// mode is on, absent while it is off, and read again at each shell start.
#include "base/config.h"
#include "shell/main_window.h"
#include "terminal/shell_env.h"
#include "tests/shell/window_options.h"
#include "tests/support/test_main.h"

#include <QtTest>

using namespace hd;

namespace {

QString value(const EnvMap& env, const char* name) {
    auto it = env.find(QString::fromLatin1(name));
    return it == env.end() ? QStringLiteral("<unset>") : it->second;
}

} // namespace

class TestShellWebDevice : public QObject {
    Q_OBJECT

  private slots:
    void shells_follow_the_setting_data() {
        QTest::addColumn<bool>("web_device");
        QTest::newRow("web device on") << true;
        QTest::newRow("web device off") << false;
    }
    void shells_follow_the_setting() {
        QFETCH(bool, web_device);
        test::Sandbox sb;
        sb.set_env("SHELL", "/bin/sh");
        save_setting(WEB_DEVICE, web_device);
        MainWindow window(test::quiet_window_options());
        const QString shim = config_dir() + QStringLiteral("/bin/harrowdeck-chrome");

        ShellCommand cmd = build_shell(QStringLiteral("abc123"), QStringLiteral("My App"), 208,
                                       QStringLiteral("t-1"), shell_env_extras());
        QCOMPARE(value(cmd.env, "CHROME_EXECUTABLE"), web_device ? shim : QStringLiteral("<unset>"));

        // Turned the other way while the window runs: the next shell follows.
        save_setting(WEB_DEVICE, !web_device);
        cmd = build_shell(QStringLiteral("abc123"), QStringLiteral("My App"), 208, {}, shell_env_extras());
        QCOMPARE(value(cmd.env, "CHROME_EXECUTABLE"), web_device ? QStringLiteral("<unset>") : shim);
    }
};

HD_TEST_MAIN(TestShellWebDevice)
#include "tst_shell_web_device.moc"
