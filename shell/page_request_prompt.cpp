/*
 * Puts requested addresses to the user one after another. ask() queues an address and show_next()
 * moves the front one into a message box, whose finished signal reports an Open choice through
 * openChosen and brings up the next. An address leaves queue_ as it becomes shown_address_, so
 * waiting() joins the two to list what is unanswered.
 */
#include "shell/page_request_prompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace hd {

PageRequestPrompt::PageRequestPrompt(QWidget* window) : QObject(window), window_(window) {}

QString PageRequestPrompt::question_text(const QString& address) {
    return QStringLiteral("A program asked to open %1 in a browser panel.").arg(address);
}

QMessageBox* PageRequestPrompt::question() const {
    return shown_.data();
}

QStringList PageRequestPrompt::waiting() const {
    QStringList all = queue_;
    if (shown_) all.prepend(shown_address_);
    return all;
}

void PageRequestPrompt::ask(const QString& address) {
    if ((shown_ && shown_address_ == address) || queue_.contains(address)) return;
    // With MAX_WAITING at 8, a ninth waiting address pushes out the front one, the oldest. The
    // queue stays at 8, with one more on screen.
    if (queue_.size() >= MAX_WAITING) {
        std::fprintf(stderr, "harrowdeck: too many pages asked to open at once; not asking about %s\n",
                     queue_.first().toLocal8Bit().constData());
        queue_.removeFirst();
    }
    queue_.append(address);
    if (!shown_) show_next();
}

void PageRequestPrompt::show_next() {
    if (queue_.isEmpty()) return;
    shown_address_ = queue_.takeFirst();
    auto* box = new QMessageBox(window_);
    box->setObjectName(QStringLiteral("pageRequestQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Open a page?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(question_text(shown_address_));
    box->setInformativeText(
        QStringLiteral("Harrowdeck could not tell whether that program runs as you: it hung up too soon."));
    QPushButton* open = box->addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    QPushButton* ignore = box->addButton(QStringLiteral("Ignore"), QMessageBox::RejectRole);
    // Enter and Escape both land on Ignore, so a page opens only on a deliberate choice.
    box->setDefaultButton(ignore);
    box->setEscapeButton(ignore);
    shown_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, open] {
        const bool chosen = box->clickedButton() == open;
        // Copied before the member is cleared, since the signal below still needs it.
        const QString address = shown_address_;
        shown_ = nullptr;
        shown_address_.clear();
        if (chosen) emit openChosen(address);
        show_next();
    });
    box->open();
    QApplication::alert(window_);
}

} // namespace hd
