/*
 * Declares the main window, with a stack as its central area and a restyle method that rebuilds
 * its colours after a palette change.
 */
#pragma once
// The program's one window.
#include <QMainWindow>

class QLabel;
class QStackedWidget;

namespace hd {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void restyle();
    QString empty_state_html() const;

private:
    void build_menus();
    void switch_theme(const QString& name);

    QStackedWidget* stack_ = nullptr;
    QLabel* empty_state_ = nullptr;
};

} // namespace hd
