#pragma once
// What the web terminal tests share: a shown terminal in a window of its own, the screen and
// page values as they come back later, and the key dumper started in its shell.
#include "base/themes.h"
#include "terminal/web_terminal/terminal_bridge.h"
#include "terminal/web_terminal/web_terminal.h"
#include "tests/support/web_sandbox.h"
#include "tests/terminal/keydump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QtTest>
#include <memory>

namespace hd::test {

inline constexpr int WEB_WAIT_MS = 30000;

// The web engine shares its graphics contexts with the widgets; set before the application exists.
inline const bool shared_contexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

inline QVariant eval(WebTerminal& t, const QString& script) {
    auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    t.run_script(script, [state](const QVariant& v) {
        state->first = true;
        state->second = v;
    });
    QTest::qWaitFor([&] { return state->first; }, WEB_WAIT_MS);
    return state->second;
}

inline TerminalBridge* bridge_of(WebTerminal& t) {
    return t.findChild<TerminalBridge*>(QStringLiteral("bridge"));
}

struct Shown {
    std::unique_ptr<QWidget> window;
    WebTerminal* term = nullptr;
};

// The shown terminals of one test and the key dumper's file.
struct WebFixture {
    QString keydump_path;

    void set_up() {
        qputenv("SHELL", "/bin/bash");
        themes::apply(QStringLiteral("One Dark"), false);
        keydump_path = QDir::temp().filePath(
            QStringLiteral("hd-web-keydump-%1.py").arg(QCoreApplication::applicationPid()));
        QFile f(keydump_path);
        if (f.open(QIODevice::WriteOnly)) f.write(KEYDUMP);
    }
    void tear_down() { QFile::remove(keydump_path); }

    Shown make(int font = 13, const std::optional<QString>& initial = std::nullopt, int w = 820,
               int h = 420) {
        Shown s;
        s.window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(s.window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        s.term = new WebTerminal(QStringLiteral("p1"), QStringLiteral("demo"), QDir::tempPath(), 33, font,
                                 initial, nullptr, QStringLiteral("0badc0de"));
        layout->addWidget(s.term);
        s.window->resize(w, h);
        return s;
    }

    bool wait_text(WebTerminal& t, const QString& text, int ms = WEB_WAIT_MS) {
        return QTest::qWaitFor([&] { return screen_of(t).contains(text); }, ms);
    }

    // Shows the terminal and waits for the shell to answer.
    bool show_and_wait(Shown& s) {
        s.window->show();
        if (!QTest::qWaitForWindowExposed(s.window.get())) return false;
        if (!QTest::qWaitFor([&] { return s.term->shell_pid().has_value(); }, WEB_WAIT_MS)) return false;
        s.term->focus_terminal();
        s.term->send_command(QStringLiteral("echo READY_$((40+2))"));
        return wait_text(*s.term, QStringLiteral("READY_42"));
    }

    QWidget* input_of(WebTerminal& t) {
        QTest::qWaitFor([&] { return t.view()->focusProxy() != nullptr; }, WEB_WAIT_MS);
        return t.view()->focusProxy();
    }

    bool start_keydump(Shown& s, const QString& setup = {}) {
        s.term->send_command(QStringLiteral("clear; python3 %1 %2").arg(keydump_path, setup));
        return wait_text(*s.term, QStringLiteral("DUMPING"));
    }
};

} // namespace hd::test
