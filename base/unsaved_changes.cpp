/*
 * Decides whether panels with unsaved work may close, asking the user and saving on request.
 * may_close_panels gathers the unsaved items, ask_unsaved puts the question, and save_and_wait
 * runs the saves before the panels are checked again. The dialogs and the wait run nested event
 * loops, so panels may vanish meanwhile and are held through QPointer.
 */
#include "base/unsaved_changes.h"

#include "base/docking_panel.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QTimer>
#include <memory>

namespace hd {
namespace {

// Returns a reference so that ask_unsaved can set the flag and have it restored on every way out.
bool& question_open() {
    static bool open = false;
    return open;
}

// Saves every panel's unsaved work and waits for the saves that finish later (files uploaded to a
// host), showing that it waits after a moment, with a way to stop waiting. Empty when all of it
// is stored, else why not.
QString save_and_wait(QWidget* parent, const std::vector<QPointer<DockPanel>>& panels) {
    struct State {
        int pending = 0;
        QStringList problems;
        QEventLoop loop;
    };
    // Shared with the callbacks, because a save may finish after the user has stopped waiting and
    // this function has returned.
    auto state = std::make_shared<State>();
    // All panels are counted before any save starts; otherwise a save that reports at once could
    // bring the count to zero while others are still to begin. Each panel must report exactly
    // once.
    for (const QPointer<DockPanel>& p : panels)
        if (p) ++state->pending;
    const int started = state->pending;
    for (const QPointer<DockPanel>& p : panels) {
        if (!p) continue;
        p->save_unsaved([state](bool ok, const QString& reason) {
            if (!ok) state->problems << reason;
            if (--state->pending == 0) state->loop.quit();
        });
    }
    // When every save has already reported, the wait is skipped: a quit sent before exec has no
    // effect, and the loop would wait for a report that had already come.
    if (state->pending > 0 && started > 0) {
        QProgressDialog progress(QStringLiteral("Saving…"), QStringLiteral("Stop Waiting"), 0, 0, parent);
        progress.setWindowTitle(QStringLiteral("Unsaved changes"));
        progress.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        // Stopping ends only the wait; the saves themselves are not cancelled.
        QObject::connect(&progress, &QProgressDialog::canceled, &state->loop, &QEventLoop::quit);
        // The dialog is the timer's context, so if the wait ends within 400 ms the call is dropped
        // with it.
        QTimer::singleShot(400, &progress, [&progress] { progress.show(); });
        state->loop.exec();
        if (state->pending > 0) state->problems << QStringLiteral("The save did not finish.");
    }
    state->problems.removeAll(QString());
    if (!state->problems.isEmpty()) return state->problems.join(QLatin1Char('\n'));
    return {};
}

} // namespace

UnsavedChoice ask_unsaved(QWidget* parent, const QStringList& names, const QString& problem) {
    // A request arriving while a question is open is refused as Cancel, so questions never stack.
    if (question_open()) return UnsavedChoice::Cancel;
    const QScopedValueRollback<bool> open(question_open(), true);
    const QString question = names.size() == 1
                                 ? QStringLiteral("Save changes to %1?").arg(names.front())
                                 : QStringLiteral("Save changes to %1 files?").arg(names.size());
    QString detail;
    if (!problem.isEmpty()) detail = QStringLiteral("Saving failed:\n%1\n\n").arg(problem);
    if (names.size() > 1) detail += names.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    detail += QStringLiteral("Your changes will be lost if you don't save them.");
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText); // file names are never markup
    box.setInformativeText(detail);
    // The label exists only once the informative text is set, and it needs its own plain format
    // because the details also carry file names.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return UnsavedChoice::Save;
    case QMessageBox::Discard:
        return UnsavedChoice::Discard;
    default:
        return UnsavedChoice::Cancel;
    }
}

bool may_close_panels(QWidget* parent, const std::vector<DockPanel*>& panels) {
    std::vector<QPointer<DockPanel>> watched(panels.begin(), panels.end());
    QString problem;
    // A save is not taken at its word: the panels are scanned again, and only an empty scan or
    // Discard lets them close. If one of two panels fails, the next question names just what is
    // still unsaved, along with the reason.
    for (;;) {
        std::vector<QPointer<DockPanel>> dirty;
        QStringList names;
        for (const QPointer<DockPanel>& p : watched) {
            if (!p) continue;
            const QStringList items = p->unsaved_items();
            if (items.isEmpty()) continue;
            dirty.push_back(p);
            names += items;
        }
        if (dirty.empty()) return true;
        switch (ask_unsaved(parent, names, problem)) {
        case UnsavedChoice::Cancel:
            return false;
        case UnsavedChoice::Discard:
            // Discard only gives permission; nothing is cleared in the panels here.
            return true;
        case UnsavedChoice::Save:
            problem = save_and_wait(parent, dirty);
            break;
        }
    }
}

} // namespace hd
