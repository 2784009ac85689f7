#pragma once
// Asks the user about pages a program asked to open through the control port when the program's
// user could not be told (it hung up before it could be looked up): "Open" shows the page the way
// a heard request does, "Ignore" drops it. One question at a time, never modal; the same address
// asked again while it waits is asked once, and a flood of requests cannot pile up questions.
#include <QObject>
#include <QPointer>
#include <QStringList>

class QMessageBox;
class QWidget;

namespace hd {

class PageRequestPrompt : public QObject {
    Q_OBJECT
  public:
    // The most questions kept waiting behind the one shown; older ones give way to newer.
    static constexpr int MAX_WAITING = 8;

    explicit PageRequestPrompt(QWidget* window);

    void ask(const QString& address);
    // The question shown now, or none.
    QMessageBox* question() const;
    // The addresses asked about and not answered yet, the one shown first.
    QStringList waiting() const;

    // The question's text for an address.
    static QString question_text(const QString& address);

  signals:
    void openChosen(const QString& address);

  private:
    void show_next();

    QWidget* window_;
    QPointer<QMessageBox> shown_;
    QString shown_address_;
    QStringList queue_;
};

} // namespace hd
