#pragma once
// Answers the next modal message box a test's code opens (they block in exec()), keeping what it
// showed. One box per answer; the answer's timer lives as long as the answer itself.
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace hd::test {

struct ModalAnswer {
    QString title, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int seen = 0;
    std::unique_ptr<QTimer> timer;
    std::function<void()> then; // runs once this box is answered (e.g. to watch for the next one)
};

// Starts watching; the box is answered with the first button of `role` (or the standard button
// `standard`, when given), else its first button.
void answer_next_box(ModalAnswer* out, QMessageBox::ButtonRole role,
                     QMessageBox::StandardButton standard = QMessageBox::NoButton);

} // namespace hd::test
