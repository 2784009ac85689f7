/*
 * Polls from a timer for an active message box, copies what it shows into the caller's record and
 * clicks one button, so that the blocked exec() can return.
 */
#include "tests/support/modal_answer.h"

#include <QAbstractButton>
#include <QApplication>

namespace hd::test {

void answer_next_box(ModalAnswer* out, QMessageBox::ButtonRole role, QMessageBox::StandardButton standard) {
    out->timer = std::make_unique<QTimer>();
    QTimer* timer = out->timer.get();
    // The lambda keeps `out`, so the record must stay at its address while the timer runs.
    QObject::connect(timer, &QTimer::timeout, timer, [out, role, standard] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->property("hd_answered").toBool()) return;
        // Marked before `then` runs: this box is still open at that point, and a watcher started
        // there must not answer it again.
        box->setProperty("hd_answered", true);
        out->timer->stop();
        out->title = box->windowTitle();
        out->text = box->text();
        out->informative = box->informativeText();
        out->icon = box->icon();
        ++out->seen;
        if (out->then) out->then();
        if (standard != QMessageBox::NoButton && box->button(standard)) return box->button(standard)->click();
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role) return b->click();
        if (!box->buttons().isEmpty()) box->buttons().first()->click();
    });
    timer->start(20);
}

} // namespace hd::test
