#pragma once
// Helpers for the panel tests: answering the QInputDialogs that code under test opens (they
// block in exec()), and reading a terminal's screen.
#include "terminal/native_terminal.h"
#include "tests/terminal/terminal_screen.h"

#include <QApplication>
#include <QInputDialog>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace hd::test {

// Answers the next input dialogs in order: a text accepts it with that text, none cancels it.
// Records each dialog's label and prefilled text.
struct InputAnswers {
    QList<std::optional<QString>> answers;
    QStringList labels;
    QStringList prefills;
    QStringList titles;
    std::unique_ptr<QTimer> timer;

    explicit InputAnswers(QList<std::optional<QString>> in) : answers(std::move(in)), timer(new QTimer) {
        timer->setInterval(20);
        QObject::connect(timer.get(), &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QInputDialog*>(w);
                if (!dialog || !dialog->isVisible() || answers.isEmpty()) continue;
                labels << dialog->labelText();
                prefills << dialog->textValue();
                titles << dialog->windowTitle();
                const std::optional<QString> a = answers.takeFirst();
                if (a) {
                    dialog->setTextValue(*a);
                    dialog->accept();
                } else {
                    dialog->reject();
                }
                return;
            }
        });
        timer->start();
    }
};

// Prints every read from the terminal as hex, in raw mode, so a test sees the exact bytes typed.
// Its first argument is written first (a mode to turn on, such as bracketed paste).
inline const char* KEYDUMP = R"(import os, sys, tty
tty.setraw(0)
if len(sys.argv) > 1:
    os.write(1, sys.argv[1].encode().decode("unicode_escape").encode())
os.write(1, b"DUMP" + b"ING\r\n")
while True:
    b = os.read(0, 256)
    os.write(1, ("<" + b.hex() + ">\r\n").encode())
    if b == b"q":
        break
)";

} // namespace hd::test
